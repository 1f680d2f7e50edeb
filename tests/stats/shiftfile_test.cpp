// The shift settings file resstatistics.json: first start, reading, comparing and writing.
#include "statsfixture.h"

#include "core/startupnotices.h"
#include "platform/sys/clock.h"
#include "stats/statisticsrows.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>

using namespace statstest;

namespace {

// Kept at file scope because a Qt message handler is a plain function pointer and can't carry a
// MessageLog with it. All logs of this file share the list, so use one MessageLog at a time.
QStringList gMessages;

// Drops type and context, so contains() finds a text whatever its severity. Nothing is passed on
// to the previous handler while this one is installed.
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gMessages.append(text);
}

// Collects the log messages of its lifetime.
struct MessageLog {
    // Clears before installing, so only messages from this lifetime count. Create it before
    // start(), since the shift file is read and its complaints are logged during that call.
    MessageLog() { gMessages.clear(); previous = qInstallMessageHandler(collect); }
    ~MessageLog() { qInstallMessageHandler(previous); }
    bool contains(const QString& part) const
    {
        for (const QString& m : gMessages) {
            if (m.contains(part))
                return true;
        }
        return false;
    }
    QtMessageHandler previous;
};

// Content that is no JSON object gives an empty one. Its values then read as 0 or an empty string,
// so the expectations fail instead of crashing.
QJsonObject shiftFile()
{
    return QJsonDocument::fromJson(mmtest::readFile("resstatistics.json")).object();
}

class ShiftFile : public StatsTest {};

} // namespace

TEST_F(ShiftFile, FirstStartWritesTodaysMorningHourAndTheDefaultHours)
{
    start("2024-05-01 10:20:00");
    // The whole text is compared, which pins the key order, the indentation, the final newline and
    // the time being a string rather than a number.
    const QString expected = QStringLiteral("{\n"
                                            "    \"morningsEnd\": 20,\n"
                                            "    \"morningsStart\": 8,\n"
                                            "    \"nightEnd\": 8,\n"
                                            "    \"nightStart\": 20,\n"
                                            "    \"time\": \"%1\"\n"
                                            "}\n")
                                 .arg(secs("2024-05-01 08:00:00"));
    EXPECT_EQ(QString::fromUtf8(mmtest::readFile("resstatistics.json")), expected);
    EXPECT_FALSE(QFile::exists("resstatistics.json.tmp"));
    // Started at 10:20, yet the day begins at the morning hour, 08:00 of the same date.
    EXPECT_EQ(model->dayStart, secs("2024-05-01 08:00:00"));
    EXPECT_EQ(model->getCurDBDate(), "2024-05-01");
}

TEST_F(ShiftFile, CheckParamSetsTheTimeAndTellsADifference)
{
    writeShiftFile("2024-05-01 08:00:00");
    start("2024-05-01 10:00:00");
    const QJsonObject same{{"morningsStart", 8}, {"morningsEnd", 20}, {"nightStart", 20}, {"nightEnd", 8}};
    // checkParam writes "time" into the object it is given, so each check works on its own copy
    // and "same" stays as it is.
    QJsonObject o = same;
    EXPECT_FALSE(model->checkParam(o));
    EXPECT_EQ(o.value("time").toString(), QString::number(secs("2024-05-01 08:00:00")));
    for (const char* key : {"morningsStart", "morningsEnd", "nightStart", "nightEnd"}) {
        QJsonObject changed = same;
        // 7 differs from all four stored hours (8, 20, 20, 8), so changing any single key must be
        // told as a difference.
        changed.insert(key, 7);
        EXPECT_TRUE(model->checkParam(changed)) << key;
        QJsonObject missing = same;
        missing.remove(key);
        EXPECT_TRUE(model->checkParam(missing)) << key << " missing reads as 0";
    }
}

TEST_F(ShiftFile, AnUnparsableFileIsReplacedWithANewDay)
{
    // The text breaks off after a key, so the parser fails before a time or an hour can be taken
    // from it.
    mmtest::writeFile("resstatistics.json", "{\"time\": \"1714550400\", \"morningsStart\": ");
    MessageLog log;
    start("2024-05-03 09:00:00");
    EXPECT_TRUE(log.contains("laodConfig fail, Error parsing JSON:"));
    EXPECT_EQ(model->dayStart, secs("2024-05-03 08:00:00"));
    const QJsonObject file = shiftFile();
    EXPECT_EQ(file.value("time").toString(), QString::number(secs("2024-05-03 08:00:00")));
    EXPECT_EQ(file.value("morningsStart").toInt(), 8);
    EXPECT_EQ(file.value("nightEnd").toInt(), 8);
}

TEST_F(ShiftFile, AFileThatDoesNotReadWholeTakesTheDefaultsWithANotice)
{
    // Each of these once started a day in 1970 or read the hours as 0 to 0.
    const QString time = QString::number(secs("2024-05-01 07:00:00"));
    // The hours in these texts are 7 and 19, never the defaults. The expected 8, 20, 20, 8
    // therefore shows that no hour was taken over from a file that was only partly good.
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"no time", "{\"morningsStart\": 7, \"morningsEnd\": 19, \"nightStart\": 19, \"nightEnd\": 7}"},
        {"a time that is no number", "{\"time\": \"soon\", \"morningsStart\": 7, \"morningsEnd\": 19, "
                                     "\"nightStart\": 19, \"nightEnd\": 7}"},
        {"a time as a number", QString("{\"time\": %1, \"morningsStart\": 7, \"morningsEnd\": 19, "
                                       "\"nightStart\": 19, \"nightEnd\": 7}").arg(time)},
        {"an hour missing", QString("{\"time\": \"%1\", \"morningsStart\": 7, \"nightStart\": 19, "
                                    "\"nightEnd\": 7}").arg(time)},
        {"an hour that is no number", QString("{\"time\": \"%1\", \"morningsStart\": 7, \"morningsEnd\": \"19\", "
                                              "\"nightStart\": 19, \"nightEnd\": 7}").arg(time)},
        {"an array", "[1,2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.reset();
        // Empties the notices left by earlier starts, so that the single one expected below comes
        // from this case.
        takeStartupNotices();
        mmtest::writeFile("resstatistics.json", c.text.toUtf8());
        start("2024-05-03 09:00:00");
        // The time in the file, where there is one, says 2024-05-01 07:00. It is dropped along
        // with the hours, and the day starts at 08:00 on the date of the clock.
        EXPECT_EQ(model->dayStart, secs("2024-05-03 08:00:00"));
        EXPECT_EQ(model->getCurDBDate(), "2024-05-03");
        EXPECT_EQ((QList<int>{model->morningsStart, model->morningsEnd, model->nightStart, model->nightEnd}),
                  (QList<int>{8, 20, 20, 8}));
        const QList<StartupNotice> notices = takeStartupNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().row, statisticsrows::kRowShiftFileDefaults);
        EXPECT_EQ(notices.first().args.value(1), "2024-05-03 08:00");
        // Written whole again: the next start reads it and says nothing.
        EXPECT_EQ(shiftFile().value("time").toString(), QString::number(secs("2024-05-03 08:00:00")));
        // A second model starts five minutes later on the file the first one wrote. It must find
        // the same day start in it and raise no notice.
        model.reset();
        start("2024-05-03 09:05:00");
        EXPECT_TRUE(takeStartupNotices().isEmpty());
        EXPECT_EQ(model->dayStart, secs("2024-05-03 08:00:00"));
    }
    // Before the morning hour the defaults start the day of the previous date, not a day to come.
    model.reset();
    mmtest::writeFile("resstatistics.json", "[1,2]");
    start("2024-05-03 06:00:00");
    // 06:00 lies before the default morning hour 8, so the running day began at 08:00 the day
    // before.
    EXPECT_EQ(model->dayStart, secs("2024-05-02 08:00:00"));
    takeStartupNotices();
}

// Here each hour is a number, so the file is kept and only the bad ones are replaced: 25 becomes
// 8, -1 becomes 20, 24 becomes 20, while 6 stays.
TEST_F(ShiftFile, HoursOutsideTheDayTakeTheirDefaults)
{
    mmtest::writeFile("resstatistics.json",
                      QStringLiteral("{\"time\": \"%1\", \"morningsStart\": 25, \"morningsEnd\": -1, "
                                     "\"nightStart\": 24, \"nightEnd\": 6}")
                          .arg(secs("2024-05-01 08:00:00"))
                          .toUtf8());
    MessageLog log;
    start("2024-05-01 12:00:00");
    EXPECT_EQ(model->morningsStart, 8);
    EXPECT_EQ(model->morningsEnd, 20);
    EXPECT_EQ(model->nightStart, 20);
    EXPECT_EQ(model->nightEnd, 6);
    EXPECT_TRUE(log.contains("morningsStart"));
    EXPECT_TRUE(log.contains("nightStart"));
    EXPECT_EQ(model->dayStart, secs("2024-05-01 08:00:00"));

    // Missing keys and values that are no numbers give 0, as always.
    model->laodConfigFromJson(QJsonObject{{"morningsStart", "6"}, {"nightStart", 21}});
    // The text "6" is not converted to a number. Unlike a start from the file, this call puts no
    // default in place of the 0.
    EXPECT_EQ(model->morningsStart, 0);
    EXPECT_EQ(model->morningsEnd, 0);
    EXPECT_EQ(model->nightStart, 21);
    EXPECT_EQ(model->dayStart, secs("2024-05-01 08:00:00")) << "no time, no change";
}

TEST_F(ShiftFile, RollOverWritesTheHoursInMemory)
{
    writeShiftFile("2024-05-01 08:00:00");
    start("2024-05-01 12:00:00");
    // Changes the hours in memory only. The time passed is the current day start, so the day
    // itself does not move.
    model->laodConfigFromJson(QJsonObject{{"time", QString::number(model->dayStart)},
                                          {"morningsStart", 6}, {"morningsEnd", 18}, {"nightStart", 18}, {"nightEnd", 6}});
    EXPECT_EQ(shiftFile().value("morningsStart").toInt(), 8) << "the file changes at the roll-over only";
    Clock::setFixed(at("2024-05-02 09:00:00"));
    model->checkDate();
    // 09:00 on the next day is past the new morning hour 6, so the day starts at 06:00, not at the
    // 08:00 still in the file.
    EXPECT_EQ(model->dayStart, secs("2024-05-02 06:00:00"));
    // The file is written on the database thread, so it may be read only after that thread has
    // worked off its queue.
    drain();
    const QJsonObject file = shiftFile();
    EXPECT_EQ(file.value("time").toString(), QString::number(secs("2024-05-02 06:00:00")));
    EXPECT_EQ(file.value("morningsStart").toInt(), 6);
    EXPECT_EQ(file.value("morningsEnd").toInt(), 18);
    EXPECT_EQ(file.value("nightStart").toInt(), 18);
    EXPECT_EQ(file.value("nightEnd").toInt(), 6);
}

TEST_F(ShiftFile, AFailedWriteLeavesThePreviousFileWhole)
{
    writeShiftFile("2024-05-01 08:00:00");
    const QByteArray before = mmtest::readFile("resstatistics.json");
    start("2024-05-01 12:00:00");
    // The roll-over's temporary name is taken: the new content cannot be written.
    ASSERT_TRUE(QDir().mkdir("resstatistics.json.next"));
    Clock::setFixed(at("2024-05-02 09:00:00"));
    model->checkDate();
    drain();
    // The day has moved on in the model, but the file still holds the day start of 2024-05-01.
    EXPECT_EQ(mmtest::readFile("resstatistics.json"), before);
    QDir().rmdir("resstatistics.json.next");
    // With the name free again, the next roll-over writes normally. The failed one does not block
    // later writes.
    Clock::setFixed(at("2024-05-03 09:00:00"));
    model->checkDate();
    drain();
    EXPECT_EQ(shiftFile().value("time").toString(), QString::number(secs("2024-05-03 08:00:00")));
}

// The roll-over's write of the file is the database thread's: the GUI thread, which counts the
// cycle that rolls the day over, never waits on the disk for it. Held while the database thread
// is kept from running, the write lands once it runs, behind the saves handed to it before;
// a write the page's Confirm made meanwhile (newer hours) is never put back by the late one.
TEST_F(ShiftFile, TheRollOversWriteIsTheDatabaseThreadsAndNeverPutsBackNewerHours)
{
    writeShiftFile("2024-05-01 08:00:00");
    start("2024-05-01 12:00:00");
    model->setTimer(true);  // saving runs: a record after the day's end rolls it over
    const QByteArray before = mmtest::readFile("resstatistics.json");
    for (const bool confirmMeanwhile : {false, true}) {
        SCOPED_TRACE(confirmMeanwhile ? "a Confirm while the write waits" : "the write alone");
        QSemaphore held, release;
        // Runs on the database thread and blocks it there. It refers to both semaphores by
        // reference, so it has to finish before this pass ends, which release and drain() below
        // see to.
        QMetaObject::invokeMethod(model->db, [&] { held.release(); release.acquire(); }, Qt::QueuedConnection);
        // Waits until the database thread is really held. Without this the roll-over's write could
        // slip through before the file is compared.
        held.acquire();
        // Each pass needs a later date, because the first one has already rolled the day over to
        // 2024-05-02.
        Clock::setFixed(at(confirmMeanwhile ? "2024-05-03 09:00:00" : "2024-05-02 09:00:00"));
        cycle();  // the cycle after the day's end rolls it over
        const quint32 rolledTo = model->dayStart;
        ASSERT_EQ(rolledTo, secs(confirmMeanwhile ? "2024-05-03 08:00:00" : "2024-05-02 08:00:00"));
        if (!confirmMeanwhile) {
            EXPECT_EQ(mmtest::readFile("resstatistics.json"), before) << "written on the GUI thread";
        } else {
            QJsonObject newer{{"morningsStart", 7}, {"morningsEnd", 19}, {"nightStart", 19}, {"nightEnd", 7}};
            // Stored first and taken into the model second, while the roll-over's write with the
            // hours 8 to 20 still waits in the queue.
            ASSERT_TRUE(model->saveConfigOf(newer));
            model->laodConfigFromJson(newer);
        }
        release.release();
        drain();
        const QJsonObject file = shiftFile();
        EXPECT_EQ(file.value("time").toString(), QString::number(rolledTo));
        // In the second pass 8 would mean that the late write had put the old hours back over the
        // 7 stored meanwhile.
        EXPECT_EQ(file.value("morningsStart").toInt(), confirmMeanwhile ? 7 : 8);
        EXPECT_EQ(file.value("nightEnd").toInt(), confirmMeanwhile ? 7 : 8);
        // The temporary file must be gone in both passes, whether or not the late write's content
        // was used.
        EXPECT_FALSE(QFile::exists("resstatistics.json.next"));
    }
}
