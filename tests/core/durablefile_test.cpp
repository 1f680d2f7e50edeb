// Small files replaced durably, and damaged files set aside: a write that cannot finish leaves the
// old bytes (a disk that fills up is a file size limit here, so no file system has to be mounted);
// a file set aside keeps its bytes and takes its SQLite side files along.
#include "core/durablefile.h"
#include "core/setaside.h"
#include "platform/sys/clock.h"
#include "support/filesizelimit.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using mmtest::FileSizeLimit;

// The program folder's entries but the test's system root.
QStringList entries()
{
    QStringList out = QDir(mmtest::programDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    out.removeAll(QStringLiteral("sysroot"));
    return out;
}

} // namespace

TEST(DurableFile, ReplacesTheBytesAndLeavesNothingBeside)
{
    struct Case {
        const char* what;
        QByteArray before;  // null: no file yet
        QByteArray after;
    };
    const Case cases[] = {
        {"new file", QByteArray(), "3\n"},
        {"shorter", "12345\n", "-1\n"},
        {"longer", "0\n", QByteArray(70000, 'x')},
        {"emptied", "7\n", QByteArray("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(QStringLiteral("sysadd.txt"));
        if (!c.before.isNull())
            mmtest::writeFile(QStringLiteral("sysadd.txt"), c.before);
        QString why;
        EXPECT_TRUE(writeFileDurably(QStringLiteral("sysadd.txt"), c.after, &why)) << why.toStdString();
        EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), c.after);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("sysadd.txt")});
    }
}

TEST(DurableFile, AWriteThatCannotFinishLeavesTheOldBytes)
{
    mmtest::writeFile(QStringLiteral("latch"), "old content\n");
    QString why;
    bool written = true;
    {
        FileSizeLimit full(100);
        written = writeFileDurably(QStringLiteral("latch"), QByteArray(4096, 'n'), &why);
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(why.contains(QStringLiteral("cannot be written"))) << why.toStdString();
    EXPECT_EQ(mmtest::readFile(QStringLiteral("latch")), QByteArray("old content\n"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("latch")});

    EXPECT_FALSE(writeFileDurably(QStringLiteral("no/such/folder/file"), "x", &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(DurableFile, RenameAndRemoveSayWhetherTheyHappened)
{
    mmtest::writeFile(QStringLiteral("a/f"), "f");
    QDir().mkpath(QStringLiteral("b"));
    QString why;
    EXPECT_TRUE(renameDurably(QStringLiteral("a/f"), QStringLiteral("b/g"), &why));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("b/g")), QByteArray("f"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("a/f")));
    EXPECT_FALSE(renameDurably(QStringLiteral("a/f"), QStringLiteral("b/h"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("a/f"))) << why.toStdString();
    EXPECT_TRUE(removeFileDurably(QStringLiteral("b/g")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("b/g")));
    EXPECT_TRUE(removeFileDurably(QStringLiteral("b/g")));  // gone is gone
}

TEST(SetAside, TheDamagedFileKeepsItsBytesUnderADatedNameWithItsSideFiles)
{
    Clock::setFixed(QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15)));
    mmtest::writeFile(QStringLiteral("ResStatistics.db"), "noise 1");
    mmtest::writeFile(QStringLiteral("ResStatistics.db-journal"), "hot journal");
    const QString first = setAsideDamagedFile(QStringLiteral("ResStatistics.db"));
    EXPECT_EQ(first, QStringLiteral("ResStatistics.db.damaged-20240501-083015"));
    EXPECT_EQ(mmtest::readFile(first), QByteArray("noise 1"));
    EXPECT_EQ(mmtest::readFile(first + QStringLiteral("-journal")), QByteArray("hot journal"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("ResStatistics.db")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("ResStatistics.db-journal")));

    // A second damaged file within the same second does not replace the first.
    mmtest::writeFile(QStringLiteral("ResStatistics.db"), "noise 2");
    const QString second = setAsideDamagedFile(QStringLiteral("ResStatistics.db"));
    EXPECT_EQ(second, QStringLiteral("ResStatistics.db.damaged-20240501-083015-2"));
    EXPECT_EQ(mmtest::readFile(first), QByteArray("noise 1"));
    EXPECT_EQ(mmtest::readFile(second), QByteArray("noise 2"));

    EXPECT_EQ(setAsideDamagedFile(QStringLiteral("missing.db")), QString());
    Clock::reset();
}
