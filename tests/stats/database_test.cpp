// The statistics day files, read back with the sqlite3 tool: installing the live file, saving,
// archiving at the roll-over, adding to an archive of the same date, failures of the live file
// and of the archive folder, legacy rows, and reads from two threads.
#include "statsfixture.h"

#include "core/globals.h"
#include "platform/sys/clock.h"
#include "core/startupnotices.h"
#include "platform/sys/commandrunner.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/statsfiles.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QThread>
#include <atomic>

using namespace statstest;

namespace {

const QString kArchive = QStringLiteral("ResStatistics/2024-05-01.db");

// Closed days waiting beside the live file for their archive folder.
QStringList waitingDays()
{
    return QDir(".").entryList({"ResStatistics-*.unarchived"}, QDir::Files, QDir::Name);
}

// Noise over every page after the first: the file opens and its schema reads, its table does not.
void damageInside(const QString& file)
{
    QByteArray b = mmtest::readFile(file);
    const int page = (uchar(b.at(16)) << 8) | uchar(b.at(17));
    ASSERT_GE(b.size(), 2 * page);
    for (int i = page; i < b.size(); ++i)
        b[i] = char((i * 7919 + 13) & 0xff);
    mmtest::writeFile(file, b);
}

// The statistics files of a program folder copied into another (made anew).
void copyProgramFolder(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to + "/ResStatistics");
    for (const QString& name : QDir(from).entryList({"ResStatistics*", "resstatistics.json"}, QDir::Files))
        QFile::copy(from + "/" + name, to + "/" + name);
    for (const QString& name : QDir(from + "/ResStatistics").entryList(QDir::Files))
        QFile::copy(from + "/ResStatistics/" + name, to + "/ResStatistics/" + name);
}

QStringList archiveFolder()
{
    return QDir("ResStatistics").entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

class Database : public StatsTest {
protected:
    // A day started 2024-05-01 08:00 with one cycle counted (camera 1 NG in detection 0).
    void countFirstDay(const QString& groupName = QStringLiteral("default"))
    {
        writeShiftFile("2024-05-01 08:00:00");
        start("2024-05-01 09:30:00", groupName);
        cycle(1, 0);
    }
    void rollOver(const QString& now = QStringLiteral("2024-05-02 08:00:30"))
    {
        Clock::setFixed(at(now));
        model->checkDate();
        drain();
    }
    void save()
    {
        Clock::advanceMs(60000);
        model->checkDate();
        drain();
    }
};

} // namespace

TEST_F(Database, FirstStartInstallsTheTemplateWithoutReboot)
{
    ASSERT_FALSE(QFile::exists("ResStatistics.db"));
    sqlite("ResStatisticsNULL.db", "create table shipped (marker TEXT)");  // tells the copy apart
    mmtest::ModalAnswer answer(1, 1, 300);
    start("2024-05-01 09:00:00");
    EXPECT_EQ(answer.answered(), 0);
    EXPECT_FALSE(CommandRunner::instance().recorded().contains("reboot"));
    EXPECT_EQ(sqlite("ResStatistics.db", "pragma integrity_check"), "ok");
    EXPECT_EQ(sqlite("ResStatistics.db", ".schema resstatistics"),
              "CREATE TABLE resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL );");
    EXPECT_EQ(sqlite("ResStatistics.db", "select count(*) from sqlite_master where name = 'shipped'"), "1");
    EXPECT_FALSE(QFile::exists("ResStatistics.db.tmp"));
    cycle();
    save();
    EXPECT_EQ(sqlite("ResStatistics.db", "select name, value2 = '' from resstatistics"), "statisticsjson|1");
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 1);
}

TEST_F(Database, TwoSavesLeaveOneRowWithTheNewerDay)
{
    countFirstDay();
    save();
    cycle();
    cycle();
    save();
    EXPECT_EQ(sqlite("ResStatistics.db", "select count(*) from resstatistics"), "1");
    const QJsonObject day = dayJson("ResStatistics.db");
    EXPECT_EQ(day.value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(day, "default", 8, 8, "OK"), 2);
    EXPECT_EQ(total(day, "default", 8, 8, "NG"), 1);
    EXPECT_EQ(hours(day, "default", 1, 0, "NG").value(1), 1);
    // The text is indented JSON.
    EXPECT_TRUE(sqlite("ResStatistics.db", "select value1 from resstatistics").startsWith("{\n    \""));
}

TEST_F(Database, RollOverMovesTheDayIntoItsArchiveAndInstallsTheTemplate)
{
    countFirstDay();
    save();
    cycle();  // counted after the last save: goes with the roll-over's save
    rollOver();
    EXPECT_EQ(archiveFolder(), QStringList{"2024-05-01.db"});
    EXPECT_EQ(sqlite(kArchive, "pragma integrity_check"), "ok");
    const QJsonObject day = dayJson(kArchive);
    EXPECT_EQ(day.value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(day, "default", 8, 8, "OK"), 1);
    EXPECT_EQ(total(day, "default", 8, 8, "NG"), 1);
    // The new day's file, made before the closed day left: the new date, nothing counted yet.
    EXPECT_EQ(dayJson("ResStatistics.db").value("date").toString(), "2024-05-02");
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 0);
    EXPECT_FALSE(QFile::exists("ResStatistics.db.next"));
    EXPECT_FALSE(QFile::exists("ResStatistics.db.tmp"));

    cycle();
    save();
    const QJsonObject next = dayJson("ResStatistics.db");
    EXPECT_EQ(next.value("date").toString(), "2024-05-02");
    EXPECT_EQ(total(next, "default", 8, 8, "OK"), 1);
    EXPECT_EQ(hours(next, "default", 8, 8, "OK").value(0), 1);
    EXPECT_EQ(total(dayJson(kArchive), "default", 8, 8, "OK"), 1) << "the archive keeps its day";
}

TEST_F(Database, AnArchiveOfTheSameDateIsAddedUpNotReplaced)
{
    QDir().mkdir("ResStatistics");
    QJsonObject earlier = oneCount("2024-05-01", "default", 8, 8, 1, 5);
    CountGroupList both;
    ResStatisticsParam::StuCountFromJson(both, earlier);
    CountGroup other;
    ResStatisticsParam::initStuCountGroup(other, "moldOld");
    other.cameras[0].detects[1].NG[4] = 3;
    both.groups.append(other);
    makeDayFile(kArchive, ResStatisticsParam::StuCountToJson(both));

    countFirstDay();          // default: one machine NG in slot 1
    cycle();                  // and one OK
    model->curGroupName = "moldNew";
    cycle();
    rollOver();

    EXPECT_EQ(archiveFolder(), QStringList{"2024-05-01.db"});
    EXPECT_EQ(sqlite(kArchive, "pragma integrity_check"), "ok");
    const QJsonObject day = dayJson(kArchive);
    EXPECT_EQ(day.value("date").toString(), "2024-05-01");
    EXPECT_EQ(hours(day, "default", 8, 8, "OK").value(1), 6);
    EXPECT_EQ(hours(day, "default", 8, 8, "NG").value(1), 1);
    EXPECT_EQ(hours(day, "default", 1, 0, "NG").value(1), 1);
    EXPECT_EQ(hours(day, "moldOld", 0, 1, "NG").value(4), 3);
    EXPECT_EQ(total(day, "moldNew", 8, 8, "OK"), 1);
    EXPECT_EQ(day.value("groups").toArray().size(), 3);
    EXPECT_EQ(dayJson("ResStatistics.db").value("date").toString(), "2024-05-02");
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "moldNew", 8, 8, "OK"), 0);
}

// Two parts of one date that started at different hours (the clock went back after the morning
// hour was moved) are added hour by hour: every count keeps the hour it was made in.
TEST_F(Database, PartsOfADateThatStartedAtOtherHoursAreAddedHourByHour)
{
    auto part = [](int start, int slot, int cycles) {
        QJsonObject json = oneCount("2024-05-01", "default", 8, 8, slot, cycles);
        QJsonArray groups = json.value("groups").toArray();
        QJsonObject g = groups.at(0).toObject();
        g.insert("morningStart", start);
        groups.replace(0, g);
        json.insert("groups", groups);
        return json;
    };
    const QMap<QDateTime, int> expected{{at("2024-05-01 10:00:00"), 5}, {at("2024-05-01 09:00:00"), 1}};
    // Either order: the earlier start is kept.
    for (bool archivedFirst : {true, false}) {
        SCOPED_TRACE(archivedFirst ? "archive from 06:00, day from 08:00" : "archive from 08:00, day from 06:00");
        CountGroupList into, from;
        ResStatisticsParam::StuCountFromJson(into, archivedFirst ? part(6, 4, 5) : part(8, 1, 1));
        ResStatisticsParam::StuCountFromJson(from, archivedFirst ? part(8, 1, 1) : part(6, 4, 5));
        ResStatisticsParam::mergeCounts(into, from);
        const QJsonObject merged = ResStatisticsParam::StuCountToJson(into);
        EXPECT_EQ(cyclesByHour(merged, "default"), expected);
        EXPECT_EQ(into.groups[0].morningStart, 6);
    }

    // Through the archive step: the live day of 08:00 goes into an archive of the same date from
    // 06:00.
    QDir().mkdir("ResStatistics");
    makeDayFile(kArchive, part(6, 4, 5));
    countFirstDay();  // one machine NG at 09:30
    rollOver();
    EXPECT_EQ(cyclesByHour(dayJson(kArchive), "default"), expected);
}

TEST_F(Database, AFolderInPlaceOfTheLiveFileSendsTheDayStraightToItsArchive)
{
    countFirstDay();
    save();
    cycle();
    ASSERT_TRUE(QFile::remove("ResStatistics.db"));
    ASSERT_TRUE(QDir().mkdir("ResStatistics.db"));
    rollOver();
    const QJsonObject day = dayJson(kArchive);
    EXPECT_EQ(day.value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(day, "default", 8, 8, "OK"), 1);
    EXPECT_EQ(total(day, "default", 8, 8, "NG"), 1);
    EXPECT_TRUE(model->db->unarchived.isEmpty());
    EXPECT_EQ(archiveFolder(), QStringList{"2024-05-01.db"});
}

TEST_F(Database, AFileInPlaceOfTheArchiveFolderKeepsTheClosedDayOnTheDiskThroughARestart)
{
    countFirstDay();  // 2024-05-01: one cycle, NG
    mmtest::writeFile("ResStatistics", "in the way");
    rollOver();
    cycle();
    save();  // 2024-05-02: one cycle, OK
    // The closed day waits beside the live file, which holds the new day.
    QStringList waiting = waitingDays();
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(dayJson(waiting.first()).value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(dayJson(waiting.first()), "default", 8, 8, "NG"), 1);
    EXPECT_EQ(dayJson("ResStatistics.db").value("date").toString(), "2024-05-02");
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 1);

    // A restart while the folder is still blocked keeps both.
    model.reset();
    start("2024-05-02 09:00:00");
    drain();
    EXPECT_EQ(waitingDays(), waiting);
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 1);

    // Once the folder can be made, the next save archives the closed day, once.
    ASSERT_TRUE(QFile::remove("ResStatistics"));
    cycle();
    save();
    EXPECT_TRUE(waitingDays().isEmpty());
    const QJsonObject closed = dayJson(kArchive);
    EXPECT_EQ(closed.value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(closed, "default", 8, 8, "NG"), 1);
    EXPECT_EQ(total(closed, "default", 8, 8, "OK"), 0);
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 2);
    model.reset();
    start("2024-05-02 09:10:00");
    ASSERT_TRUE(model->saveNowBlocking());
    EXPECT_EQ(archiveFolder(), QStringList{"2024-05-01.db"});
    EXPECT_EQ(total(dayJson(kArchive), "default", 8, 8, "NG"), 1);
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 2);
}

TEST_F(Database, ALiveFileDamagedInsideIsSetAsideAtTheNextSaveAndNothingIsLost)
{
    countFirstDay();  // one cycle, NG
    save();
    damageInside("ResStatistics.db");
    const QByteArray damaged = mmtest::readFile("ResStatistics.db");
    QSignalSpy told(model.get(), &ResStatisticsParam::sigOperatorNotice);
    cycle();
    save();
    const QStringList aside = QDir(".").entryList({"ResStatistics.db.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(mmtest::readFile(aside.first()), damaged);
    ASSERT_TRUE(told.size() == 1 || told.wait(5000));
    EXPECT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().first().toString().contains(aside.first()));
    QJsonObject live = dayJson("ResStatistics.db");
    EXPECT_EQ(total(live, "default", 8, 8, "OK"), 1);
    EXPECT_EQ(total(live, "default", 8, 8, "NG"), 1);
    // Told once: the next saves go into the new file.
    cycle();
    save();
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
    // A restart reads every cycle back, once.
    model.reset();
    start("2024-05-01 09:40:00");
    ASSERT_TRUE(model->saveNowBlocking());
    live = dayJson("ResStatistics.db");
    EXPECT_EQ(total(live, "default", 8, 8, "OK"), 2);
    EXPECT_EQ(total(live, "default", 8, 8, "NG"), 1);
}

TEST_F(Database, ADamagedArchiveOfTheLiveDaysDateIsSetAsideAndTheDayArchivedWhole)
{
    // The clock went back: the live day has the date of an archive, which is damaged inside.
    QDir().mkdir("ResStatistics");
    makeDayFile(kArchive, oneCount("2024-05-01", "default", 0, 0, 0, 5));
    damageInside(kArchive);
    const QByteArray damaged = mmtest::readFile(kArchive);
    countFirstDay();  // one cycle, NG
    for (int i = 0; i < 3; ++i)
        cycle();
    rollOver();
    const QJsonObject day = dayJson(kArchive);
    EXPECT_EQ(day.value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(day, "default", 8, 8, "OK"), 3);
    EXPECT_EQ(total(day, "default", 8, 8, "NG"), 1);
    const QStringList aside = QDir("ResStatistics").entryList({"2024-05-01.db.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(mmtest::readFile("ResStatistics/" + aside.first()), damaged);
    EXPECT_EQ(archiveFolder(), (QStringList{"2024-05-01.db", aside.first()})) << "no part left behind";
    // A restart counts nothing twice.
    model.reset();
    start("2024-05-02 09:00:00");
    ASSERT_TRUE(model->saveNowBlocking());
    EXPECT_EQ(total(dayJson(kArchive), "default", 8, 8, "OK"), 3);
    EXPECT_EQ(total(dayJson(kArchive), "default", 8, 8, "NG"), 1);
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 0);
}

TEST_F(Database, AKillAtAnyStepOfTheRollOverKeepsTheClosedDayAndTheCountsAfterItsEnd)
{
    writeShiftFile("2024-05-01 08:00:00");
    start("2024-05-01 09:30:00");
    for (int i = 0; i < 50; ++i)
        cycle();
    Clock::setFixed(at("2024-05-02 08:10:00"));
    for (int i = 0; i < 3; ++i)
        cycle();  // after the day's end, before the minute's check
    ASSERT_TRUE(model->saveNowBlocking());
    // The disk as a kill leaves it at each step of the roll-over: copied when the step is reached.
    const QString home = QDir::currentPath();
    QStringList cuts;
    StatsFiles::setStepHook([&](const char* step) {
        cuts << QString::fromLatin1(step);
        copyProgramFolder(home, home + QStringLiteral("/cut-%1").arg(cuts.size()));
    });
    Clock::setFixed(at("2024-05-02 08:10:30"));
    model->checkDate();
    drain();
    StatsFiles::setStepHook({});
    model.reset();
    EXPECT_EQ(cuts, (QStringList{"roll-over begins", "new day staged", "closed day saved", "archive renamed"}));
    cuts << "after the last step";
    copyProgramFolder(home, home + QStringLiteral("/cut-%1").arg(cuts.size()));
    for (int i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(cuts.at(i).toStdString());
        ASSERT_TRUE(QDir::setCurrent(home + QStringLiteral("/cut-%1").arg(i + 1)));
        start("2024-05-02 08:11:00");
        drain();
        ASSERT_TRUE(model->saveNowBlocking());
        const QJsonObject closed = dayJson(kArchive);
        EXPECT_EQ(closed.value("date").toString(), "2024-05-01");
        EXPECT_EQ(total(closed, "default", 8, 8, "OK"), 50);
        const QJsonObject live = dayJson("ResStatistics.db");
        EXPECT_EQ(live.value("date").toString(), "2024-05-02");
        EXPECT_EQ(total(live, "default", 8, 8, "OK"), 3);
        EXPECT_EQ(hours(live, "default", 8, 8, "OK").value(0), 3) << "in the hour they were made";
        EXPECT_FALSE(QFile::exists("ResStatistics.db.next"));
        model.reset();
        ASSERT_TRUE(QDir::setCurrent(home));
    }
}

TEST_F(Database, AStartAfterTheDaysEndCountsTheFirstCycleIntoTheNewDay)
{
    countFirstDay();  // 2024-05-01: one cycle, NG
    save();
    model.reset();
    start("2024-05-02 09:00:00");
    model->setTimer(true);
    cycle();
    // The first count closes the day before it is counted: never today's count under yesterday.
    EXPECT_EQ(model->getCurDBDate(), "2024-05-02");
    EXPECT_EQ(model->live.date, "2024-05-02");
    model->showLiveDay();
    EXPECT_EQ(model->shown.date, "2024-05-02");
    EXPECT_EQ(total(ResStatisticsParam::StuCountToJson(model->shown), "default", 8, 8, "OK"), 1);
    drain();
    EXPECT_EQ(total(dayJson(kArchive), "default", 8, 8, "NG"), 1);
    EXPECT_EQ(total(dayJson(kArchive), "default", 8, 8, "OK"), 0);
    save();
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 1);
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "NG"), 0);
}

TEST_F(Database, AClosedDayStillInTheLiveFileIsMovedWholeOnceTheFolderIsFree)
{
    countFirstDay();
    mmtest::writeFile("ResStatistics", "in the way");
    rollOver();
    ASSERT_TRUE(QFile::remove("ResStatistics"));
    // The blocking save queues behind nothing: the closed day still waits beside the live file.
    EXPECT_TRUE(model->saveNowBlocking());
    EXPECT_TRUE(model->db->unarchived.isEmpty());
    EXPECT_EQ(total(dayJson(kArchive), "default", 8, 8, "NG"), 1);
    EXPECT_EQ(dayJson("ResStatistics.db").value("date").toString(), "2024-05-02");
}

TEST_F(Database, LegacyArchiveIsMigratedOnce)
{
    numCamera = 2;
    gDNum = 2;
    QDir().mkdir("ResStatistics");
    const QString legacy = "ResStatistics/2024-04-30.db";
    sqlite(legacy, "create table resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);"
                   "insert into resstatistics values ('C0_D0', '1 2 3', '0 0 4');"
                   "insert into resstatistics values ('C1_D8', '5', '');"
                   "insert into resstatistics values ('C8_D1', ' 7  8 ', '9');"
                   "insert into resstatistics values ('C8_D8', '1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1', '2');");
    writeShiftFile("2024-05-01 08:00:00");
    start("2024-05-01 09:00:00", "moldA");
    QSignalSpy loads(model->db, &ResStatisticsDatabase::sigLoadFinish);
    emit model->sigUpdateRecord(legacy);
    ASSERT_TRUE(mmtest::waitUntil([&] { return loads.size() == 1; }));
    EXPECT_TRUE(loads.at(0).at(1).toBool());
    const QJsonObject day = loads.at(0).at(0).toJsonObject();
    EXPECT_EQ(day.value("date").toString(), "2024-04-30");
    EXPECT_EQ(day.value("groups").toArray().at(0).toObject().value("groupName").toString(), "default");
    EXPECT_EQ(hours(day, "default", 0, 0, "OK").mid(0, 4), (QList<int>{1, 2, 3, 0}));
    EXPECT_EQ(hours(day, "default", 0, 0, "NG").value(2), 4);
    EXPECT_EQ(hours(day, "default", 1, 8, "OK").value(0), 5);
    EXPECT_EQ(hours(day, "default", 8, 1, "OK").mid(0, 2), (QList<int>{7, 8}));
    EXPECT_EQ(hours(day, "default", 8, 8, "OK").size(), 24) << "at most 24 slots";
    EXPECT_EQ(total(day, "default", 8, 8, "OK"), 24);
    EXPECT_EQ(dayJson(legacy), day) << "written back into the archive";

    // The second load reads the row: a changed legacy row no longer counts.
    sqlite(legacy, "update resstatistics set value1 = '100' where name = 'C0_D0'");
    emit model->sigUpdateRecord(legacy);
    ASSERT_TRUE(mmtest::waitUntil([&] { return loads.size() == 2; }));
    EXPECT_EQ(hours(loads.at(1).at(0).toJsonObject(), "default", 0, 0, "OK").value(0), 1);

    // A day file that does not open answers false with an empty day.
    emit model->sigUpdateRecord("ResStatistics/nowhere/2024-04-29.db");
    ASSERT_TRUE(mmtest::waitUntil([&] { return loads.size() == 3; }));
    EXPECT_FALSE(loads.at(2).at(1).toBool());
    EXPECT_TRUE(loads.at(2).at(0).toJsonObject().isEmpty());
}

TEST_F(Database, LegacyLiveFileTakesTheCurrentDayAndGroup)
{
    numCamera = 1;
    gDNum = 1;
    sqlite("ResStatistics.db", "create table resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);"
                               "insert into resstatistics values ('C0_D0', '4', '1');");
    writeShiftFile("2024-05-01 08:00:00");
    start("2024-05-01 09:00:00", "moldA");
    const QJsonObject day = dayJson("ResStatistics.db");
    EXPECT_EQ(day.value("date").toString(), "2024-05-01");
    EXPECT_EQ(hours(day, "moldA", 0, 0, "OK").value(0), 4);
    ASSERT_EQ(model->live.groups.size(), 1);
    EXPECT_EQ(model->live.groups[0].groupName, "moldA");
    EXPECT_EQ(model->live.groups[0].cameras[0].detects[0].NG[0], 1);
    EXPECT_FALSE(QDir("ResStatistics").exists());
}

// A live file that does not open would stop the appliance at every start: it is set aside under
// a dated name (never deleted), the template takes its place, the operator is told once, and the
// statistics go on. No box waits, nothing reboots.
TEST_F(Database, UnopenableLiveFileIsSetAsideAndTheStatisticsGoOn)
{
    const char* kinds[] = {"folder", "not a database", "a database cut short", "a database damaged inside"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        model.reset();
        QDir("ResStatistics.db").removeRecursively();
        QFile::remove("ResStatistics.db");
        for (const QString& e : QDir(".").entryList({"ResStatistics.db.damaged-*"}, QDir::AllEntries))
            QDir(e).exists() ? void(QDir(e).removeRecursively()) : void(QFile::remove(e));
        takeStartupNotices();
        QByteArray bytes;
        if (QByteArray(kind) == "folder") {
            QDir().mkdir("ResStatistics.db");
            mmtest::writeFile("ResStatistics.db/inside", "kept");
        } else if (QByteArray(kind) == "not a database") {
            bytes = QByteArray(4096, 'x');
        } else if (QByteArray(kind) == "a database cut short") {
            makeDayFile("whole.db", oneCount("2024-05-01", "default", 0, 0, 1, 3));
            bytes = mmtest::readFile("whole.db").left(1000);
        } else {
            QFile::remove("whole.db");
            makeDayFile("whole.db", oneCount("2024-05-01", "default", 0, 0, 1, 3));
            damageInside("whole.db");
            bytes = mmtest::readFile("whole.db");
        }
        if (!bytes.isEmpty())
            mmtest::writeFile("ResStatistics.db", bytes);
        CommandRunner::instance().clearRecords();
        mmtest::ModalAnswer answer(1, 1, 300);
        start("2024-05-01 09:00:00");
        EXPECT_EQ(answer.answered(), 0) << "a box waited for the operator";
        EXPECT_FALSE(CommandRunner::instance().recorded().contains("reboot"));
        const QString aside = QStringLiteral("ResStatistics.db.damaged-20240501-090000");
        if (bytes.isEmpty())
            EXPECT_EQ(mmtest::readFile(aside + "/inside"), QByteArray("kept"));
        else
            EXPECT_EQ(mmtest::readFile(aside), bytes);
        const QList<StartupNotice> notices = takeStartupNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().row, NoticeRow::kStatisticsSetAside);
        EXPECT_EQ(notices.first().args, QStringList{aside});
        // The statistics count and save into the template laid in its place.
        cycle();
        Clock::advanceMs(60000);
        model->checkDate();
        drain();
        EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 1);
        // The next start finds a sound file and says nothing.
        model.reset();
        start("2024-05-01 09:10:00");
        EXPECT_TRUE(takeStartupNotices().isEmpty());
    }
}

TEST_F(Database, StaleDayInTheLiveFileIsArchivedUnderItsOwnDate)
{
    // Stopped after the day start moved on but before the day was archived.
    makeDayFile("ResStatistics.db", oneCount("2024-04-30", "default", 0, 1, 2, 9));
    writeShiftFile("2024-05-01 08:00:00");
    start("2024-05-01 09:00:00");
    drain();
    EXPECT_EQ(hours(dayJson("ResStatistics/2024-04-30.db"), "default", 0, 1, "OK").value(2), 9);
    EXPECT_EQ(model->live.date, "2024-05-01");
    EXPECT_EQ(model->live.groups[0].cameras[0].detects[1].OK[2], 0);
    cycle();
    save();
    const QJsonObject live = dayJson("ResStatistics.db");
    EXPECT_EQ(live.value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(live, "default", 0, 1, "OK"), 1);
}

TEST_F(Database, InterruptedArchiveStepsAreFinishedOnceAtTheNextStart)
{
    // What a kill leaves during an addition to an archive of the same date, and what the
    // archive must hold afterwards: 5 from the archive, 2 from the set-aside live day.
    struct Case { const char* what; bool part; bool merged; bool tmp; } cases[] = {
        {"live day set aside", true, false, false},
        {"set aside, sum half written", true, false, true},
        {"sum complete, set-aside day not yet removed", true, true, false},
        {"sum complete, set-aside day removed", false, true, false},
    };
    for (const Case& c : cases) {
        model.reset();
        QDir("ResStatistics").removeRecursively();
        QDir().mkdir("ResStatistics");
        makeDayFile(kArchive, oneCount("2024-05-01", "default", 0, 0, 0, 5));
        if (c.part)
            makeDayFile(kArchive + ".part", oneCount("2024-05-01", "default", 0, 0, 0, 2));
        if (c.merged)
            makeDayFile(kArchive + ".merged", oneCount("2024-05-01", "default", 0, 0, 0, 7));
        if (c.tmp)
            mmtest::writeFile(kArchive + ".tmp", "half");
        QFile::remove("ResStatistics.db");  // the kill came before the template was installed
        writeShiftFile("2024-05-02 08:00:00");
        start("2024-05-02 09:00:00");
        EXPECT_EQ(archiveFolder(), QStringList{"2024-05-01.db"}) << c.what;
        EXPECT_EQ(hours(dayJson(kArchive), "default", 0, 0, "OK").value(0), 7) << c.what;
        EXPECT_EQ(sqlite("ResStatistics.db", "pragma integrity_check"), "ok") << c.what;
    }
}

TEST_F(Database, ASetAsideDayThatCannotBeAddedIsNeverReplaced)
{
    QDir().mkdir("ResStatistics");
    makeDayFile(kArchive, oneCount("2024-05-01", "default", 0, 0, 0, 5));
    const QByteArray unreadable(2048, 'x');
    mmtest::writeFile(kArchive + ".part", unreadable);
    countFirstDay();
    rollOver();
    EXPECT_EQ(mmtest::readFile(kArchive + ".part"), unreadable);
    // The closed day waits on the disk beside the live file, which takes the new day.
    ASSERT_EQ(waitingDays().size(), 1);
    EXPECT_EQ(total(dayJson(waitingDays().first()), "default", 8, 8, "NG"), 1);
    EXPECT_EQ(dayJson("ResStatistics.db").value("date").toString(), "2024-05-02");
    EXPECT_EQ(hours(dayJson(kArchive), "default", 0, 0, "OK").value(0), 5);

    // Once the set-aside day reads again, the next save adds it and then the waiting day; a
    // set-aside day of another date is finished there too.
    QFile::remove(kArchive + ".part");
    makeDayFile(kArchive + ".part", oneCount("2024-05-01", "default", 0, 0, 0, 2));
    makeDayFile("ResStatistics/2024-04-20.db", oneCount("2024-04-20", "default", 1, 1, 3, 1));
    makeDayFile("ResStatistics/2024-04-20.db.part", oneCount("2024-04-20", "default", 1, 1, 3, 1));
    cycle();
    save();
    EXPECT_TRUE(waitingDays().isEmpty());
    EXPECT_EQ(archiveFolder(), (QStringList{"2024-04-20.db", "2024-05-01.db"}));
    EXPECT_EQ(hours(dayJson("ResStatistics/2024-04-20.db"), "default", 1, 1, "OK").value(3), 2);
    const QJsonObject day = dayJson(kArchive);
    EXPECT_EQ(hours(day, "default", 0, 0, "OK").value(0), 7);
    EXPECT_EQ(total(day, "default", 8, 8, "NG"), 1);
    EXPECT_EQ(dayJson("ResStatistics.db").value("date").toString(), "2024-05-02");
}

TEST_F(Database, BlockingSaveWritesNowWithoutRollOver)
{
    countFirstDay();
    cycle();
    Clock::setFixed(at("2024-05-03 09:00:00"));  // a roll-over would be due
    EXPECT_TRUE(model->saveNowBlocking());
    const QJsonObject day = dayJson("ResStatistics.db");
    EXPECT_EQ(day.value("date").toString(), "2024-05-01");
    EXPECT_EQ(total(day, "default", 8, 8, "OK"), 1);
    EXPECT_EQ(total(day, "default", 8, 8, "NG"), 1);
    EXPECT_FALSE(QDir("ResStatistics").exists());
    EXPECT_EQ(model->dayStart, secs("2024-05-01 08:00:00"));

    // Queued behind the saves already handed over: an older save cannot overwrite it.
    model->setTimer(false);
    for (int i = 0; i < 20; ++i) {
        Clock::setFixed(at("2024-05-01 10:00:00"));
        model->checkDate();
        cycle();
    }
    EXPECT_TRUE(model->saveNowBlocking());
    EXPECT_EQ(total(dayJson("ResStatistics.db"), "default", 8, 8, "OK"), 21);

    // Before init there is nothing to save.
    ResStatisticsParam fresh;
    EXPECT_FALSE(fresh.saveNowBlocking());
}

TEST_F(Database, DayLoadInTheDatabaseThreadBesideAQueryInAnother)
{
    writeShiftFile("2024-05-01 08:00:00");
    QDir().mkdir("ResStatistics");
    makeDayFile(kArchive, oneCount("2024-05-01", "default", 8, 8, 3, 11));
    start("2024-05-02 09:00:00");
    QSignalSpy loads(model->db, &ResStatisticsDatabase::sigLoadFinish);
    const int rounds = 40;

    // A reader of its own (as the count query reads), on the same connection name base.
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    QThread* reader = QThread::create([&] {
        for (int i = 0; i < rounds; ++i) {
            const QString name = ResStatisticsDatabase::connectionName("dbFindResStatistics");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
                db.setDatabaseName(kArchive);
                if (db.open()) {
                    QSqlQuery q(db);
                    if (q.exec("select value1 from resstatistics where name='statisticsjson'") && q.next()
                        && q.value(0).toString().contains("11"))
                        ++answered;
                    else
                        ++wrong;
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    });
    reader->start();
    for (int i = 0; i < rounds; ++i)
        emit model->sigUpdateRecord(kArchive);
    ASSERT_TRUE(mmtest::waitUntil([&] { return loads.size() == rounds && reader->isFinished(); }, 20000));
    reader->wait();
    delete reader;
    EXPECT_EQ(answered.load(), rounds);
    EXPECT_EQ(wrong.load(), 0);
    for (const QList<QVariant>& l : loads) {
        EXPECT_TRUE(l.at(1).toBool());
        EXPECT_EQ(hours(l.at(0).toJsonObject(), "default", 8, 8, "OK").value(3), 11);
    }
    // The GUI thread keeps the plain name; the other threads have names of their own.
    EXPECT_EQ(ResStatisticsDatabase::connectionName("dbFindResStatistics"), "dbFindResStatistics");
}
