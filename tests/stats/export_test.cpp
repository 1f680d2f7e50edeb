// The statistics export: the export program alone, the date range dialog, and the export from
// the page's "Export DT" to the fake USB disk with the real program.
#include "statsfixture.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "stats/dateseletdialog.h"
#include "stats/exportresultworker.h"
#include "stats/camerastatisticswidget.h"
#include "stats/statisticswidget.h"
#include "stats/statsdayfile.h"
#include "stats/statisticsrows.h"
#include "stats/resstatisticsdatabase.h"
#include "support/fakedisks.h"
#include "support/modalanswer.h"
#include "support/threadticks.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

using namespace statstest;

namespace {

const QByteArray kBlkid = "/dev/sda2: UUID=\"aaaa-sys\" TYPE=\"ext4\"\n/dev/sdb1: UUID=\"B1\" TYPE=\"vfat\"\n";

struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QString& arg)
{
    QProcess p;
    p.start(MM_EXPORT_PROGRAM, {arg});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Every entry below folder, relative, sorted.
QStringList below(const QString& folder)
{
    QStringList out;
    const QString abs = QDir(folder).absolutePath();
    QDirIterator it(abs, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(abs).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The sum of the OK and NG columns of a counts.csv for a group, camera "all", detection "all",
// read with python's csv module.
QString csvSums(const QString& file, const QString& group)
{
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c",
             "import csv,sys\n"
             "ok=ng=0\n"
             "for r in csv.DictReader(open(sys.argv[1],newline='')):\n"
             "    if r['group']==sys.argv[2] and r['camera']=='all' and r['detection']=='all':\n"
             "        ok+=int(r['OK']); ng+=int(r['NG'])\n"
             "print(ok,ng)\n",
             file, group});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A day with one group whose whole cycles hold ok in slot 0 and ng in slot 13.
QJsonObject dayCounts(const QString& date, const QString& group, int ok, int ng)
{
    QJsonObject day = oneCount(date, group, 8, 8, 0, ok);
    CountGroupList l;
    ResStatisticsParam::StuCountFromJson(l, day);
    l.groups[0].summary.summary.NG[13] = ng;
    return ResStatisticsParam::StuCountToJson(l);
}

} // namespace

class ExportProgram : public StatsTest {};

TEST_F(ExportProgram, DoneLinesExitCodesAndSafeFolders)
{
    QDir().mkdir("ResStatistics");
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", dayCounts("2024-03-01", "../x", 7, 2)));
    sqlite("ResStatistics/2024-03-02.db",
           "create table resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);"
           "insert into resstatistics values ('C8_D8', '4 4', '1');");
    const QByteArray legacy = mmtest::readFile("ResStatistics/2024-03-02.db");

    ProgramRun r = runProgram("./ResStatistics/2024-03-01.db,./ResStatistics/2024-03-02.db");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Done ./ResStatistics/2024-03-01.db\nDone ./ResStatistics/2024-03-02.db\n");
    EXPECT_EQ(mmtest::readFile("ResStatistics/2024-03-02.db"), legacy) << "the legacy file is only read";
    EXPECT_EQ(csvSums("ResStatistics/2024-03-01/counts.csv", "../x"), "7 2");
    EXPECT_EQ(csvSums("ResStatistics/2024-03-02/counts.csv", "default"), "8 1");
    const QStringList files = below("ResStatistics/2024-03-01");
    EXPECT_TRUE(files.contains("summary.csv"));
    EXPECT_TRUE(files.contains("___x_camera_all.png")) << files.join(" ").toStdString();
    EXPECT_FALSE(QImage("ResStatistics/2024-03-01/___x_camera_all.png").isNull());
    EXPECT_EQ(QDir(".").entryList({"x*"}), QStringList()) << "nothing outside ./ResStatistics";
    EXPECT_TRUE(mmtest::readFile("ResStatistics/2024-03-01/summary.csv").contains("../x,all,all,day,9,7,2,77.78%"));

    // Again: a second folder; a missing file fails the run after the others were done.
    r = runProgram("./ResStatistics/2024-03-01.db,./ResStatistics/none.db");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Done ./ResStatistics/2024-03-01.db\n");
    EXPECT_TRUE(r.err.contains("Failed ./ResStatistics/none.db: ")) << r.err.toStdString();
    EXPECT_TRUE(QDir("ResStatistics/2024-03-01_2").exists());

    r = runProgram("");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
}

// The export program writes every count under the hour and date its day's start gives it, also
// for a day that started at another hour than the shift hour now and lasted 26 hours.
TEST_F(ExportProgram, HoursAndShiftSumsFollowTheDaysOwnStart)
{
    writeShiftFile("2024-03-02 08:00:00");  // shift hours 8 to 20 and 20 to 8
    QJsonObject day = oneCount("2024-03-01", "moldA", 8, 8, 4, 62);
    CountGroupList l;
    ResStatisticsParam::StuCountFromJson(l, day);
    CountDetect& cycles = l.groups[0].summary.summary;
    l.groups[0].morningStart = 6;
    cycles.OK[20] = 3;  // 02:00 of the next date
    cycles.OK << 0 << 4;  // slot 25: 07:00 of the next date
    cycles.NG << 0 << 0;
    QDir().mkdir("ResStatistics");
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", ResStatisticsParam::StuCountToJson(l)));

    const ProgramRun r = runProgram("./ResStatistics/2024-03-01.db");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList counted;
    for (const QString& line : QString::fromUtf8(mmtest::readFile("ResStatistics/2024-03-01/counts.csv")).split('\n')) {
        const QStringList f = line.split(',');  // date,hour,group,camera,detection,OK,NG
        if (f.size() == 7 && f[3] == "all" && f[4] == "all" && f[5] != "0" && f[5] != "OK")
            counted << f[0] + " " + f[1] + " " + f[5];
    }
    EXPECT_EQ(counted, (QStringList{"2024-03-01 10 62", "2024-03-02 2 3", "2024-03-02 7 4"}));
    const QString summary = QString::fromUtf8(mmtest::readFile("ResStatistics/2024-03-01/summary.csv"));
    EXPECT_TRUE(summary.contains("moldA,all,all,morning,62,62,0,100%")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("moldA,all,all,night,7,7,0,100%")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("moldA,all,all,day,69,69,0,100%")) << summary.toStdString();
}

// The export takes the live file with the day it holds: before the morning hour that is
// yesterday's, not today's.
TEST_F(ExportProgram, TheLiveFileGoesWithTheDayItHolds)
{
    QDir().mkdir("ResStatistics");
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", dayCounts("2024-03-01", "moldA", 5, 1)));
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics.db", dayCounts("2024-03-02", "moldA", 6, 2)));
    const QDate today(2024, 3, 3);
    const QDate live = ExportResultWorker::liveDate(today);
    EXPECT_EQ(live, QDate(2024, 3, 2));
    const struct {
        QDate from, to;
        QStringList files;
    } cases[] = {
        {QDate(2024, 3, 2), QDate(2024, 3, 2), {"./ResStatistics.db"}},
        {QDate(2024, 3, 3), QDate(2024, 3, 3), {}},
        {QDate(2024, 3, 1), QDate(2024, 3, 3), {"./ResStatistics/2024-03-01.db", "./ResStatistics.db"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportResultWorker::filesInRange(c.from, c.to, live), c.files) << c.from.toString().toStdString();
    // A fresh live file names no day: it counts as today's. None at all is not made.
    QFile::remove("ResStatistics.db");
    EXPECT_EQ(ExportResultWorker::liveDate(today), today);
    EXPECT_FALSE(QFile::exists("ResStatistics.db"));
    makeDayFile("ResStatistics.db");
    EXPECT_EQ(ExportResultWorker::liveDate(today), today);
}

TEST_F(ExportProgram, OneDateIsOneFolderWithTheDaysAddedUp)
{
    // The clock went back: a day of 2024-03-01 is archived and another one of that date is live.
    QDir().mkdir("ResStatistics");
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", dayCounts("2024-03-01", "moldA", 5, 1)));
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics.db", dayCounts("2024-03-01", "moldA", 6, 2)));
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-02.db", dayCounts("2024-03-02", "moldA", 7, 0)));
    const ProgramRun run = runProgram("./ResStatistics/2024-03-01.db,./ResStatistics/2024-03-02.db,./ResStatistics.db");
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count("Done "), 3) << "one progress line per file";
    const QStringList folders = QDir("ResStatistics").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(folders, (QStringList{"2024-03-01", "2024-03-02"}));
    EXPECT_EQ(csvSums("ResStatistics/2024-03-01/counts.csv", "moldA"), "11 3");
    EXPECT_EQ(csvSums("ResStatistics/2024-03-02/counts.csv", "moldA"), "7 0");
}

// A day file that is there but cannot be read gives its date a folder that says so, and a line
// naming it on the output, instead of zeros shown as its counts; the other files go on.
TEST_F(ExportProgram, ADayThatCannotBeReadIsNamedInItsFolderAndOnTheOutput)
{
    QDir().mkdir("ResStatistics");
    mmtest::writeFile("ResStatistics/2024-03-01.db", QByteArray(4096, 'x'));  // no database
    makeDayFile("ResStatistics/2024-03-02.db");
    sqlite("ResStatistics/2024-03-02.db", "insert into resstatistics values ('statisticsjson', 'no day {', '')");
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-03.db", dayCounts("2024-03-03", "moldA", 5, 1)));
    // A part of 2024-03-03 waiting for its archive folder cannot be read: the readable part is
    // exported and the folder says what is missing.
    mmtest::writeFile("ResStatistics-2024-03-03-17.unarchived", QByteArray(4096, 'y'));
    const ProgramRun r = runProgram("./ResStatistics/2024-03-01.db,./ResStatistics/2024-03-02.db,"
                                    "./ResStatistics/2024-03-03.db,./ResStatistics-2024-03-03-17.unarchived");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.toStdString(), "Unreadable 2024-03-01 ./ResStatistics/2024-03-01.db: the day file does not open\n"
                     "Unreadable 2024-03-02 ./ResStatistics/2024-03-02.db: its counts are no statistics day\n"
                     "Done ./ResStatistics/2024-03-03.db\n"
                     "Unreadable 2024-03-03 ./ResStatistics-2024-03-03-17.unarchived: the day file does not open\n");
    EXPECT_TRUE(r.err.contains("Failed ./ResStatistics/2024-03-01.db: ")) << r.err.toStdString();
    const struct {
        const char* date;
        const char* path;
        const char* sums;
        int countLines;  // header, hour rows, the line saying what could not be read
    } cases[] = {
        {"2024-03-01", "./ResStatistics/2024-03-01.db", "0 0", 2},
        {"2024-03-02", "./ResStatistics/2024-03-02.db", "0 0", 2},
        {"2024-03-03", "./ResStatistics-2024-03-03-17.unarchived", "5 1", 2 + 3 * 3 * 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const QString folder = QString("ResStatistics/") + c.date;
        const QString said = QString("The statistics of %1 in %2 could not be read (").arg(c.date, c.path);
        const QString summary = QString::fromUtf8(mmtest::readFile(folder + "/summary.csv"));
        const QString counts = QString::fromUtf8(mmtest::readFile(folder + "/counts.csv"));
        EXPECT_TRUE(summary.contains(said)) << summary.toStdString();
        EXPECT_TRUE(counts.contains(said));
        EXPECT_EQ(counts.count('\n'), c.countLines) << "no zeros stand for the counts that could not be read";
        EXPECT_EQ(csvSums(folder + "/counts.csv", "moldA"), c.sums);
    }
    EXPECT_EQ(QDir("ResStatistics").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

TEST_F(ExportProgram, DateRanges)
{
    Clock::setFixed(at("2024-03-31 10:00:00"));
    DateSeletDialog d;
    EXPECT_EQ(d.rangeMode, 1);
    EXPECT_EQ(d.getDays(), qMakePair(QString("2024-03-31"), QString("2024-03-31")));
    const struct {
        int id;
        const char* start;
    } cases[] = {{2, "2024-03-25"}, {3, "2024-03-01"}, {4, "2023-10-01"}, {5, "2023-04-01"}};
    for (const auto& c : cases) {
        d.rangeGroup->button(c.id)->click();
        EXPECT_EQ(d.getDays(), qMakePair(QString(c.start), QString("2024-03-31"))) << c.id;
    }
    // A hand edit after a preset switches to custom and keeps the edited dates.
    d.rangeGroup->button(2)->click();
    d.startDateEdit->setDate(QDate(2024, 3, 20));
    EXPECT_EQ(d.rangeMode, 0);
    EXPECT_TRUE(d.rangeGroup->button(0)->isChecked());
    EXPECT_EQ(d.getDays(), qMakePair(QString("2024-03-20"), QString("2024-03-31")));
    d.endDateEdit->setDate(QDate(2024, 3, 22));
    EXPECT_EQ(d.getDays(), qMakePair(QString("2024-03-20"), QString("2024-03-22")));
}

class Export : public StatsTest {
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        savedModel = ResStatisticsParam::instance;
        savedPage = StatisticsWidget::instance;
        QDir().mkdir("ResStatistics");
        QDir().mkpath("cnt_net/export_result_statistics");
        QFile::copy(MM_EXPORT_PROGRAM, kProgramPath);
        disks.installStandIns();
        disks.setBlkid(kBlkid);
        disks.putOnDisk("sdb1", "own.txt");
        ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", dayCounts("2024-03-01", "moldA", 5, 1)));
        ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-02.db", dayCounts("2024-03-02", "moldA", 6, 2)));
        ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-02-28.db", dayCounts("2024-02-28", "moldA", 1, 1)));
        writeShiftFile("2024-03-03 08:00:00");
        start("2024-03-03 09:00:00", "moldA");
        cycle();
        ASSERT_TRUE(model->saveNowBlocking());
        ResStatisticsParam::instance = model.get();
        model->setTimer(true);
        page = std::make_unique<StatisticsWidget>();
        StatisticsWidget::instance = page.get();
        page->createWidget({"All detect", "D1", "D2"});
    }
    void TearDown() override
    {
        page.reset();
        StatisticsWidget::instance = savedPage;
        if (ResStatisticsParam::instance == model.get())
            ResStatisticsParam::instance = nullptr;
        StatsTest::TearDown();
        ResStatisticsParam::instance = savedModel;
    }

    // Presses "Export DT", answers the date dialog with the range, waits for the end and
    // returns the text of the final box.
    QString exportRange(const QString& first, const QString& last)
    {
        bool dialogSeen = false;
        QTimer poll;
        int retries = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog* box = mmtest::ModalAnswer::openModalBox();
            if (box && !qobject_cast<DateSeletDialog*>(box) && ++retries <= 3 &&
                mmtest::ModalAnswer::boxText(box) == gaLanStr[320][gLan]) {
                // The fake disk's commands outlived their limit on a loaded machine: as an
                // operator would, try again.
                std::printf("no disk found (try %d): looking again\n", retries);
                box->done(1);
                return;
            }
            auto* d = qobject_cast<DateSeletDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            dialogSeen = true;
            d->rangeGroup->button(0)->click();
            d->startDateEdit->setDate(QDate::fromString(first, "yyyy-MM-dd"));
            d->endDateEdit->setDate(QDate::fromString(last, "yyyy-MM-dd"));
            d->accept();
        });
        poll.start(20);
        QMetaObject::invokeMethod(page.get(), "SlotExportData");
        poll.stop();
        EXPECT_TRUE(dialogSeen);
        EXPECT_FALSE(page->exportIdle);
        mmtest::ModalAnswer answer(1, 1, 60000);
        EXPECT_TRUE(answer.wait(60000));
        EXPECT_TRUE(page->exportIdle);
        return answer.text();
    }

    QString stampFolder() { return disks.path("/mnt/2024-03-03_09.00.00"); }

    const QString kProgramPath = "cnt_net/export_result_statistics/export_result_statistics";
    fakedisks::FakeDisks disks;
    std::unique_ptr<StatisticsWidget> page;
    ResStatisticsParam* savedModel = nullptr;
    StatisticsWidget* savedPage = nullptr;
};

TEST_F(Export, ThreeDaysReachTheDisk)
{
    QSignalSpy progress(page.get(), &StatisticsWidget::sigExportProgress);
    QSignalSpy finished(page.get(), &StatisticsWidget::sigExportDataFinish);
    // Statistics switched off while the save timer ran: the export ends with the timer off.
    WizardPara para;
    para.useStatistics = 0;
    WizardPara* savedPara = gpWPara;
    gpWPara = &para;
    ASSERT_TRUE(model->saveTimer->isActive());
    EXPECT_EQ(exportRange("2024-03-01", "2024-03-03"), gaLanStr[147][gLan]);
    gpWPara = savedPara;
    EXPECT_FALSE(model->saveTimer->isActive()) << "the timer follows the statistics switch";
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), (QList<QVariant>{3, 0}));
    EXPECT_EQ(progress.last(), (QList<QVariant>{3, 3}));
    EXPECT_EQ(finished.size(), 1);

    EXPECT_EQ(QDir(stampFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"2024-03-01", "2024-03-02", "2024-03-03"}));
    EXPECT_EQ(csvSums(stampFolder() + "/2024-03-01/counts.csv", "moldA"), "5 1");
    EXPECT_EQ(csvSums(stampFolder() + "/2024-03-02/counts.csv", "moldA"), "6 2");
    EXPECT_EQ(csvSums(stampFolder() + "/2024-03-03/counts.csv", "moldA"), "1 0") << "the live day";
    EXPECT_FALSE(QImage(stampFolder() + "/2024-03-02/moldA_camera_all.png").isNull());
    EXPECT_FALSE(QImage(stampFolder() + "/2024-03-02/moldA_camera_1.png").isNull());
    EXPECT_EQ(QDir("ResStatistics").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(QFile::exists("ResStatistics/2024-02-28.db"));
}

// Before the morning hour the live file holds yesterday's statistics day: an export of
// yesterday takes it.
TEST_F(Export, BeforeTheMorningHourTheLiveFileGoesWithYesterday)
{
    Clock::setFixed(at("2024-03-04 07:00:00"));
    EXPECT_EQ(exportRange("2024-03-03", "2024-03-03"), gaLanStr[147][gLan]);
    const QString folder = disks.path("/mnt/2024-03-04_07.00.00");
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"2024-03-03"});
    EXPECT_EQ(csvSums(folder + "/2024-03-03/counts.csv", "moldA"), "1 0") << "the live day";
}

TEST_F(Export, BusyAndNoDisk)
{
    page->exportIdle = false;
    {
        mmtest::ModalAnswer answer(1);
        QMetaObject::invokeMethod(page.get(), "SlotExportData");
        EXPECT_EQ(answer.text(), gaLanStr[654][gLan]);
    }
    page->exportIdle = true;
    disks.setBlkid("/dev/sda2: UUID=\"aaaa-sys\" TYPE=\"ext4\"\n");
    QSignalSpy started(page.get(), &StatisticsWidget::sigExportData);
    {
        mmtest::ModalAnswer answer(0);
        QMetaObject::invokeMethod(page.get(), "SlotExportData");
        EXPECT_EQ(answer.text(), gaLanStr[320][gLan]);
    }
    EXPECT_EQ(started.size(), 0);
    EXPECT_TRUE(page->exportIdle);
}

// The export disk is looked for (blkid, umount, mount: up to a second each) beside the GUI
// thread's event loop: the cycle's timer keeps firing, and a second press meanwhile is told busy.
TEST_F(Export, LookingForTheDiskNeverStopsTheGuiThread)
{
    disks.set("blkid-hang");
    QSignalSpy started(page.get(), &StatisticsWidget::sigExportData);
    bool secondReturned = false;
    bool lookingMeanwhile = false;
    QTimer press;
    press.setSingleShot(true);
    press.setInterval(300);
    QObject::connect(&press, &QTimer::timeout, [&] {
        lookingMeanwhile = page->findingDisk;
        QMetaObject::invokeMethod(page.get(), "SlotExportData");  // while the first press looks for the disk
        secondReturned = true;
    });
    mmtest::ThreadTicks ticks;
    ticks.start();
    press.start();
    {
        mmtest::ModalAnswer answer(0, 2);  // the second press's "busy", then "no disk": give up
        QMetaObject::invokeMethod(page.get(), "SlotExportData");
        EXPECT_EQ(answer.texts(), (QStringList{gaLanStr[654][gLan], gaLanStr[320][gLan]}));
    }
    ticks.stop();
    disks.set("blkid-hang", false);
    EXPECT_LT(ticks.longestAsleepInGap(), 200) << ticks.ownGapText();
    EXPECT_TRUE(lookingMeanwhile);
    EXPECT_TRUE(secondReturned);
    EXPECT_EQ(started.size(), 0);
    EXPECT_TRUE(page->exportIdle);
    QThread::msleep(2100);  // the killed stand-in's sleep ends before the next test
}

TEST_F(Export, FailuresAreReportedAndNothingLandsOnTheBareFolder)
{
    const QString failed = gaLanStr[762][gLan];
    ASSERT_FALSE(failed.isEmpty());
    struct Case {
        const char* name;
        QByteArray program;  // empty: no program
        bool unmountFirst;
    };
    const Case cases[] = {
        {"program missing", "", false},
        {"exit 1", "#!/bin/sh\nmkdir -p ResStatistics/partial\necho 'Done x'\nexit 1\n", false},
        {"crash", "#!/bin/sh\nkill -SEGV $$\n", false},
        {"exit 1 after a Done per file",
         "#!/bin/sh\nfor d in a b c; do mkdir -p ResStatistics/$d; echo \"Done $d\"; done\nexit 1\n", false},
        {"disk gone before the move", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(kProgramPath);
        if (c.unmountFirst) {
            // The real program, but the disk leaves while it runs.
            QFile::copy(MM_EXPORT_PROGRAM, kProgramPath + ".real");
            mmtest::writeFile(kProgramPath, "#!/bin/sh\numount \"" + disks.path("/mnt").toUtf8()
                                                + "\"\nexec \"$0.real\" \"$@\"\n");
            QFile::setPermissions(kProgramPath, QFile::Permissions(0x7755));
        } else if (!c.program.isEmpty()) {
            mmtest::writeFile(kProgramPath, c.program);
            QFile::setPermissions(kProgramPath, QFile::Permissions(0x7755));
        }
        EXPECT_EQ(exportRange("2024-03-01", "2024-03-03"), failed);
        if (c.unmountFirst) {
            EXPECT_EQ(below(disks.path("/mnt")), QStringList()) << "nothing written to the bare /mnt";
            EXPECT_EQ(QDir("ResStatistics").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3)
                << "the results stay in ./ResStatistics";
        }
        // Clean up for the next case: results back out, the disk mounted again by the next press.
        for (const QString& d : QDir("ResStatistics").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir("ResStatistics/" + d).removeRecursively();
        QFile::remove(kProgramPath + ".real");
    }
}

TEST_F(Export, StartAfterEndSucceedsWithNothing)
{
    QSignalSpy progress(page.get(), &StatisticsWidget::sigExportProgress);
    EXPECT_EQ(exportRange("2024-03-03", "2024-03-01"), gaLanStr[147][gLan]);
    EXPECT_EQ(progress.first(), (QList<QVariant>{0, 0}));
    EXPECT_TRUE(QDir(stampFolder()).exists());
    EXPECT_EQ(QDir(stampFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

// "Export DT" with a day in range that cannot be read: the box names it after the failure, and
// its folder on the disk says so; the other days reach the disk.
TEST_F(Export, ADayThatCannotBeReadIsNamedOnTheScreenAndInItsFolder)
{
    mmtest::writeFile("ResStatistics/2024-03-01.db", QByteArray(4096, 'x'));
    EXPECT_EQ(exportRange("2024-03-01", "2024-03-03"),
              gaLanStr[762][gLan] + "\n" + gaLanStr[statisticsrows::kRowExportUnreadable][gLan].arg("2024-03-01"));
    EXPECT_EQ(QDir(stampFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"2024-03-01", "2024-03-02", "2024-03-03"}));
    EXPECT_TRUE(mmtest::readFile(stampFolder() + "/2024-03-01/summary.csv")
                    .contains("The statistics of 2024-03-01 in ./ResStatistics/2024-03-01.db could not be read"));
    EXPECT_EQ(csvSums(stampFolder() + "/2024-03-02/counts.csv", "moldA"), "6 2");
    EXPECT_EQ(csvSums(stampFolder() + "/2024-03-03/counts.csv", "moldA"), "1 0");
}

// A closed day that its archive folder could not take waits beside the live file: the page, the
// count query and the export show its counts from there; once archived, from the archive; never
// from both.
TEST_F(Export, AClosedDayWaitingForItsArchiveFolderIsShownQueriedAndExportedOnce)
{
    cycle(1, 0);  // 2024-03-03: 1 OK (the fixture's), 1 NG
    ASSERT_TRUE(QDir().rename("ResStatistics", "ResStatistics.away"));
    mmtest::writeFile("ResStatistics", "in the way");
    Clock::setFixed(at("2024-03-04 08:00:30"));
    model->checkDate();
    drain();
    cycle();
    cycle();  // 2024-03-04: 2 OK
    ASSERT_TRUE(model->saveNowBlocking());
    ASSERT_EQ(QDir(".").entryList({"ResStatistics-2024-03-03-*.unarchived"}, QDir::Files).size(), 1);
    // The folder takes files again; the day waits until the next save.
    ASSERT_TRUE(QFile::remove("ResStatistics"));
    ASSERT_TRUE(QDir().rename("ResStatistics.away", "ResStatistics"));

    auto check = [&](const char* stage, const QStringList& exported) {
        SCOPED_TRACE(stage);
        // The page lists the day and shows its counts (after the relisting a save asks for).
        drain();
        QCoreApplication::processEvents();
        page->updateList();
        ASSERT_EQ(page->dayList->count(), 5);
        EXPECT_EQ(page->dayList->item(0)->text(), "2024-03-04");
        EXPECT_EQ(page->dayList->item(1)->text(), "2024-03-03");
        QSignalSpy loaded(model.get(), &ResStatisticsParam::sigLoadFinish);
        page->dayList->setCurrentRow(1);
        emit page->dayList->itemClicked(page->dayList->item(1));
        ASSERT_TRUE(mmtest::waitUntil([&] { return loaded.size() >= 1; }));
        ASSERT_EQ(page->dayList->currentRow(), 1) << "the answer is the picked day's";
        EXPECT_EQ(loaded.first().first().toBool(), true);
        EXPECT_EQ(page->cameraPages[0]->views[0]->dayTotalLabel->text(), "2");
        EXPECT_FALSE(page->unreadableLabel->isVisibleTo(page.get()));
        // The count query, hour by hour.
        QJsonObject out;
        ResStatisticsDatabase::loadCount("2024-03-03 08:00:00", "2024-03-04 09:59:59", out, "moldA");
        int all = 0;
        int ng = 0;
        for (const QJsonValue& v : out.value("detect_all").toArray())
            all += v.toInt();
        for (const QJsonValue& v : out.value("detect_ng").toArray())
            ng += v.toInt();
        EXPECT_EQ(all, 4);
        EXPECT_EQ(ng, 1);
        // The export.
        EXPECT_EQ(ExportResultWorker::filesInRange(QDate(2024, 3, 3), QDate(2024, 3, 4), QDate(2024, 3, 4)), exported);
        EXPECT_EQ(exportRange("2024-03-03", "2024-03-04"), gaLanStr[147][gLan]);
        const QString folder = disks.path("/mnt/" + Clock::now().toString("yyyy-MM-dd_hh.mm.ss"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"2024-03-03", "2024-03-04"}));
        EXPECT_EQ(csvSums(folder + "/2024-03-03/counts.csv", "moldA"), "1 1");
        EXPECT_EQ(csvSums(folder + "/2024-03-04/counts.csv", "moldA"), "2 0");
    };
    // Wired as the main window wires them.
    QObject::connect(page.get(), &StatisticsWidget::sigUpdateRecord, model.get(), &ResStatisticsParam::slotUpdateRecord);
    QObject::connect(model.get(), &ResStatisticsParam::sigLoadFinish, page.get(), &StatisticsWidget::slotUpdateRecord);
    const QString waiting = "./" + QDir(".").entryList({"ResStatistics-2024-03-03-*.unarchived"}, QDir::Files).first();
    check("waiting", {waiting, "./ResStatistics.db"});
    Clock::advanceMs(60000);
    ASSERT_TRUE(model->saveNowBlocking());
    ASSERT_TRUE(QDir(".").entryList({"ResStatistics-*.unarchived"}, QDir::Files).isEmpty());
    check("archived", {"./ResStatistics/2024-03-03.db", "./ResStatistics.db"});
}
