// The start-up check of the camera count: the question asked, what a yes or a no does to SN.db,
// and the restart requested (recorded, never run).
#include "camtest.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "engine/cameramanager.h"
#include "mainwin/rizudovezo.h"
#include "platform/sys/commandrunner.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "widgets/warnbox.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

_cameraInfo cam(const QString& serial)
{
    _cameraInfo c;
    c.pluginName = "fake";
    setCameraSerialNumber(c, serial.toUtf8());
    return c;
}

// Reads SN.db through a connection of its own, ordered by name. A file that cannot be opened gives
// an empty list, which no padded() expectation equals.
QStringList storedSerials()
{
    QStringList out;
    {
        // The inner block ends the life of the query and the database handle before
        // removeDatabase(), which Qt requires: a connection still referenced there is reported as
        // in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count-fixture");
        db.setDatabaseName(mmtest::programDir() + "/SN.db");
        if (db.open()) {
            QSqlQuery q("select value from sysparam order by name", db);
            while (q.next())
                out << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("count-fixture");
    return out;
}

// SN.db is expected to hold eight values, with "0" in each unused slot: {a, b} becomes a, b and
// six "0", and an empty list becomes eight "0".
QStringList padded(QStringList values)
{
    while (values.size() < 8)
        values << "0";
    return values;
}

} // namespace

TEST(CameraCountCheck, AsksWhenSimulatedOrChangedAndActsOnTheAnswer)
{
    fillLanguageTable();
    gLan = 1;
    gShowW = 1920;
    gShowH = 1080;
    const QString a = "CAM-AAAA-01", b = "CAM-BBBB-02", c = "CAM-CCCC-03";
    struct Case {
        const char* what;
        bool simulated;
        QStringList remembered;     // written into SN.db before the start-up
        QStringList cameras;
        int answer;                 // 1 yes, 0 no
        int question;               // text row asked, 0 none
        QStringList stored;         // SN.db afterwards
        QStringList commands;
    };
    // Real cameras are compared by number, not by identity: {a, b} against {b, c, a} is 2 against
    // 3 and asks row 360, while {a, b} against {c, a} is 2 against 2 and stays silent although c
    // is new. Simulated cameras ask row 134 even when the counts match, and a yes there saves
    // without a restart.
    const Case cases[] = {
        {"simulated, yes: their serial numbers are remembered", true, {a}, {"SIMCAM00", "SIMCAM01"}, 1, 134,
         {"SIMCAM00", "SIMCAM01"}, {}},
        {"simulated, no: nothing changes", true, {a}, {"SIMCAM00"}, 0, 134, {a}, {}},
        {"simulated with nothing remembered still asks", true, {}, {"SIMCAM00"}, 1, 134, {"SIMCAM00"}, {}},
        {"one camera more, yes: new order saved and a restart", false, {a, b}, {b, c, a}, 1, 360, {b, c, a},
         {"reboot"}},
        {"one camera fewer, yes", false, {a, b}, {b}, 1, 360, {b}, {"reboot"}},
        {"count changed, no: the old numbers stay", false, {a, b}, {a}, 0, 360, {a, b}, {}},
        {"a fresh SN.db with real cameras: no question", false, {}, {a, b, c}, 1, 0, {}, {}},
        {"the same count: no question", false, {a, b}, {c, a}, 1, 0, {a, b}, {}},
    };
    for (const Case& t : cases) {
        QFile::remove(mmtest::programDir() + "/SN.db");
        // The runner is shared by all rows, so a "reboot" recorded by one row would otherwise be
        // counted in the next.
        CommandRunner::instance().clearRecords();
        CameraManager m;
        m.loadCameraSN();
        // Set after the load, so that whatever the load left in serialNumbers is replaced before
        // the save writes the row's starting state.
        m.serialNumbers = QVector<QString>(t.remembered.begin(), t.remembered.end());
        m.saveCameraSN();
        for (const QString& s : t.cameras)
            m.cameras << cam(s);
        m.simulated = t.simulated;

        // Has to exist before the check, because a modal question would otherwise wait with nobody
        // to answer it.
        mmtest::ModalAnswer answer(t.answer);
        m.checkCameraCount();
        if (t.question) {
            EXPECT_EQ(answer.answered(), 1) << t.what;
            EXPECT_EQ(answer.text(), gaLanStr[t.question][1]) << t.what;
            EXPECT_EQ(answer.classNames().value(0), "ChooseBox") << t.what;
        } else {
            EXPECT_EQ(answer.answered(), 0) << t.what;
        }
        EXPECT_EQ(storedSerials(), padded(t.stored)) << t.what;
        EXPECT_EQ(CommandRunner::instance().recorded(), t.commands) << t.what;
    }
}

TEST(CameraCountCheck, AnUnusableSnDbIsReportedBeforeTheRestart)
{
    fillLanguageTable();
    gLan = 1;
    // SQLite recognises its files by a fixed header, which 4096 bytes of 'x' lack, so the file
    // exists but cannot be used as a database.
    mmtest::writeFile("SN.db", QByteArray(4096, 'x'));
    WarnBox box;
    WarnBox* shared = gpWarnBox;
    // The global points at a local box only during the load; it is put back before the
    // expectations so that it does not outlive the box.
    gpWarnBox = &box;
    mmtest::ModalAnswer answer(1);
    CameraManager m;
    m.loadCameraSN();
    gpWarnBox = shared;
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_EQ(answer.text(), gaLanStr[160][1]);
    EXPECT_EQ(CommandRunner::instance().recorded(),
              (QStringList{"sync", "reboot"}));
}
