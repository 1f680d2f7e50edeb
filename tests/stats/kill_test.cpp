// A program counting and rolling statistics days over, killed with SIGKILL at random moments:
// every day file stays whole, every counts row parses, no closed day goes missing, and no day
// is counted twice when an archive step is finished after the restart.
#include "statsfixture.h"

#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <cstdio>

using namespace statstest;

namespace {

struct ChildRun {
    QMap<QString, int> counted;  // per day: cycles this run counted into it (last save handed over)
    QMap<QString, int> saves;    // per day: saves handed over (the closing one included)
    // per day: cycles of the saves the database had taken before the run ended. The child
    // hands a save over only once the database thread has finished the one before (its
    // closing and archive step included): every save but the last of a killed run was taken.
    QMap<QString, int> taken;
    QSet<QString> closed;
    qint64 lastNow = 0;
    bool ready = false;
    QString output;
};

// libfaketime, preloaded into the child itself (the faketime wrapper would stand between the
// test and the process it kills).
QString fakeTimeLibrary()
{
    for (const QString& arch : QDir("/usr/lib").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString lib = "/usr/lib/" + arch + "/faketime/libfaketimeMT.so.1";
        if (QFile::exists(lib))
            return lib;
    }
    return QString();
}

// killAfterMs < 0: the child runs until it has closed a day. afterReady: the time to the kill
// counts from the child's first line, once it has started its statistics.
ChildRun runChild(const QDateTime& fakeStart, int killAfterMs, bool afterReady)
{
    QProcess p;
    p.setWorkingDirectory(mmtest::programDir());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", fakeTimeLibrary());
    env.insert("FAKETIME", "@" + fakeStart.toString("yyyy-MM-dd hh:mm:ss"));
    p.setProcessEnvironment(env);
    QStringList args{"--step", "16000"};
    if (killAfterMs < 0)
        args << "--closes" << "1";
    p.start(MM_STATSCHILD, args);
    EXPECT_TRUE(p.waitForStarted(5000));
    if (killAfterMs >= 0) {
        const qint64 pid = p.processId();
        if (afterReady)
            p.waitForReadyRead(10000);
        p.waitForFinished(killAfterMs);
        p.kill();  // SIGKILL
        p.waitForFinished(5000);
        // The shared clock state libfaketime keeps per process; a killed process leaves it.
        QFile::remove(QString("/dev/shm/faketime_shm_%1").arg(pid));
        QFile::remove(QString("/dev/shm/sem.faketime_sem_%1").arg(pid));
    } else {
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    ChildRun r;
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    QString lastDay;
    int lastCounted = 0;
    for (const QString& line : r.output.split('\n')) {
        const QStringList w = line.split(' ');
        if (w.value(0) == "ready")
            r.ready = true;
        else if (w.value(0) == "save" && w.size() == 4) {
            if (!lastDay.isEmpty())
                r.taken[lastDay] = qMax(r.taken.value(lastDay), lastCounted);
            lastDay = w[1];
            lastCounted = w[2].toInt();
            r.counted[w[1]] = qMax(r.counted.value(w[1]), w[2].toInt());
            ++r.saves[w[1]];
            r.lastNow = w[3].toLongLong();
        } else if (w.value(0) == "close" && w.size() == 2) {
            r.closed.insert(w[1]);
        }
    }
    if (killAfterMs < 0 && !lastDay.isEmpty() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        r.taken[lastDay] = qMax(r.taken.value(lastDay), lastCounted);  // saved before it ended
    return r;
}

int machineCycles(const QJsonObject& day)
{
    int sum = 0;
    for (const QJsonValue& g : day.value("groups").toArray()) {
        const QString name = g.toObject().value("groupName").toString();
        sum += total(day, name, 8, 8, "OK") + total(day, name, 8, 8, "NG");
    }
    return sum;
}

// The result of the checks of checkFiles.
struct Found {
    QSet<QString> days;                 // by archive file name and by the live file's row
    QMap<QString, QJsonObject> counts;  // per file checked: its counts row
};

// Every day file whole and every counts row a JSON object, for the live file, the files of an
// unfinished archive step and the archive files changed since `since` (a file the killed run
// did not touch cannot have been damaged by the kill). One run of the sqlite3 tool for all.
Found checkFiles(const QString& when, const QDateTime& since)
{
    Found found;
    QStringList files;
    if (QFileInfo("ResStatistics.db").isFile())
        files << "ResStatistics.db";
    for (const QFileInfo& f : QDir("ResStatistics").entryInfoList({"*.db", "*.db.part", "*.db.merged"}, QDir::Files)) {
        found.days.insert(f.fileName().section('.', 0, 0));
        if (f.lastModified() >= since || !f.fileName().endsWith(".db"))
            files << "ResStatistics/" + f.fileName();
    }
    QString script;
    for (const QString& f : files) {
        script += QString(".print @@ %1\nattach '%1' as f;\npragma f.integrity_check;\n"
                          "select hex(value1) from f.resstatistics where name='statisticsjson';\ndetach f;\n")
                      .arg(f);
    }
    QProcess cli;
    cli.start("sqlite3", {"-bail", ":memory:"});
    cli.write(script.toUtf8());
    cli.closeWriteChannel();
    EXPECT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 0) << when.toStdString() << ": " << cli.readAllStandardError().toStdString();
    const QStringList blocks = QString::fromUtf8(cli.readAllStandardOutput()).split("@@ ", Qt::SkipEmptyParts);
    EXPECT_EQ(blocks.size(), files.size()) << when.toStdString();
    for (const QString& block : blocks) {
        const QStringList lines = block.trimmed().split('\n');
        const QString f = lines.value(0);
        EXPECT_EQ(lines.value(1), "ok") << when.toStdString() << " " << f.toStdString();
        if (lines.size() > 2) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromHex(lines.at(2).toLatin1()), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << when.toStdString() << " " << f.toStdString();
            EXPECT_TRUE(doc.isObject()) << when.toStdString() << " " << f.toStdString();
            found.counts.insert(f, doc.object());
            if (f == "ResStatistics.db")
                found.days.insert(doc.object().value("date").toString());
        }
    }
    return found;
}

} // namespace

// A sanitizer build's children count several times slower: their kill moments stretch alike.
#ifdef MM_TEST_TIME_FACTOR
constexpr int kTimeFactor = MM_TEST_TIME_FACTOR;
#else
constexpr int kTimeFactor = 1;
#endif

TEST(StatisticsKill, DayFilesSurviveSigkillAtRandomMoments)
{
    installShippedTemplate();
    ASSERT_FALSE(fakeTimeLibrary().isEmpty()) << "libfaketime (Debian package faketime)";
    const quint32 seed = qEnvironmentVariableIsSet("MM_KILL_SEED") ? qEnvironmentVariableIntValue("MM_KILL_SEED")
                                                                     : QRandomGenerator::global()->generate();
    RecordProperty("seed", int(seed));
    std::printf("kill moments from seed %u (MM_KILL_SEED)\n", seed);
    QRandomGenerator random(seed);

    QDateTime fake = at("2024-05-01 06:00:00");
    QMap<QString, int> mostCounted;  // per day: cycles counted into it over all runs
    QMap<QString, int> leastKept;    // per day: cycles of saves the database took, over all runs
    QSet<QString> closedDays;  // closed after a save: must never go missing
    QSet<QString> seen;        // found in the files after some run
    int killedReady = 0;
    qint64 childMs = 0;
    qint64 checkMs = 0;
    QMap<QString, QJsonObject> final;  // the counts of every file after the last run
    // 20 killed runs and a clean one; a loaded machine, whose children count slowly, gets more
    // killed runs (up to 60) until 4 days have closed.
    int kills = 0;
    for (int run = 0;; ++run) {
        const bool last = run >= 20 && (closedDays.size() >= 4 || run >= 60);
        if (run == 10)
            fake = fake.addDays(-1);  // the clock is set back: days are closed a second time
        // Every fourth kill may come at any moment of the start, the others while it counts
        // (a fixed share: a loaded machine starts the child too slowly for a start kill to find
        // it counting).
        const bool afterReady = run % 4 != 0;
        const int killAfter =
            last ? -1 : int(random.bounded(afterReady ? 0 : 20, afterReady ? 200 : 250)) * kTimeFactor;
        const QDateTime runStart = QDateTime::currentDateTime().addSecs(-1);
        const QDateTime runFake = fake;
        QElapsedTimer phase;
        phase.start();
        const ChildRun r = runChild(fake, killAfter, afterReady);
        childMs += phase.restart();
        const QString when = QString("run %1 (killed after %2 ms%3)").arg(run).arg(killAfter).arg(afterReady ? " ready" : "");
        if (!last)
            ++kills;
        if (r.ready && !last)
            ++killedReady;
        for (auto it = r.counted.begin(); it != r.counted.end(); ++it)
            mostCounted[it.key()] += it.value();
        for (auto it = r.taken.begin(); it != r.taken.end(); ++it)
            leastKept[it.key()] += it.value();
        // A day must be found once it was saved before it closed: in an earlier run (then a
        // check found it) or before its closing save in this one. A day closed at its very first
        // save (the clock jumps hours per save here) had nothing saved that a kill could keep.
        for (const QString& day : r.closed) {
            if (seen.contains(day) || r.saves.value(day) > 1)
                closedDays.insert(day);
        }
        if (r.lastNow > 0)
            fake = QDateTime::fromSecsSinceEpoch(r.lastNow);

        const Found found = checkFiles(when, last ? QDateTime::fromSecsSinceEpoch(0) : runStart);
        checkMs += phase.elapsed();
        final = found.counts;
        seen += found.days;
        if (qEnvironmentVariableIsSet("MM_KILL_TRACE"))
            std::printf("%s: fake start %s\n%s  present: %s\n", qPrintable(when), qPrintable(runFake.toString(Qt::ISODate)),
                        qPrintable(r.output), qPrintable(QStringList(found.days.values()).join(' ')));
        for (const QString& day : closedDays)
            EXPECT_TRUE(found.days.contains(day)) << when.toStdString() << ": closed day " << day.toStdString() << " missing";
        if (last)
            break;
    }
    std::printf("%d of %d kills while counting, %d days closed; %lld ms in the children, %lld ms checking\n",
                killedReady, kills, int(closedDays.size()), childMs, checkMs);
    EXPECT_GE(killedReady, 10) << "most kills come after the start";
    EXPECT_GE(closedDays.size(), 4);

    // After the last, clean run: every closed day in its archive file, nothing left half done,
    // no day holding fewer cycles than the saves the database took for it (a kill loses at
    // most the save it cut off), nor more than were counted into it.
    const QStringList left = QDir("ResStatistics").entryList({"*.part", "*.merged", "*.tmp"}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    for (const QString& day : closedDays) {
        const QString file = "ResStatistics/" + day + ".db";
        ASSERT_TRUE(QFile::exists(file)) << day.toStdString();
        const QJsonObject json = final.value(file);
        EXPECT_EQ(json.value("date").toString(), day);
        EXPECT_LE(machineCycles(json), mostCounted.value(day)) << day.toStdString() << " counted twice";
    }
    QMap<QString, int> kept;  // per day: cycles in its file
    for (auto it = final.begin(); it != final.end(); ++it)
        kept[it.value().value("date").toString()] += machineCycles(it.value());
    for (auto it = leastKept.begin(); it != leastKept.end(); ++it)
        EXPECT_GE(kept.value(it.key()), it.value()) << it.key().toStdString() << ": cycles lost (counted into it over all runs: "
                                                    << mostCounted.value(it.key()) << ")";
}
