// The mark of a run under way: a start reads how the run before ended (no mark: its own stop; the
// mark as written: cut off; anything else: taken as cut off), and a stop of the program's own
// removes it only once every kept write is on the disk.
#include "core/latestwriter.h"
#include "core/runmark.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using End = boardout::PreviousEnd;

QString markPath()
{
    return QDir(mmtest::programDir()).filePath(QString::fromLatin1(runmark::kFile));
}

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

TEST(RunMark, AStartReadsHowTheRunBeforeEndedAndAnOwnStopClearsIt)
{
    const QString mark = markPath();
    EXPECT_EQ(runmark::read(mark), End::Clean) << "no mark: the first start, or one after the program's own stop";
    ASSERT_TRUE(runmark::begin(mark));
    EXPECT_EQ(runmark::read(mark), End::Unclean) << "the mark as written: the run was cut off";
    EXPECT_EQ(runmark::read(mark), End::Unclean) << "reading leaves it";
    ASSERT_TRUE(runmark::end(mark));
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(runmark::read(mark), End::Clean);
    // A hidden copy a power cut left while the mark was written goes; the mark as it stands holds.
    ASSERT_TRUE(runmark::begin(mark));
    writeRaw(QDir(mmtest::programDir()).filePath(QStringLiteral(".running.json.new")), "{\"run");
    EXPECT_EQ(runmark::read(mark), End::Unclean);
    EXPECT_FALSE(QFile::exists(QDir(mmtest::programDir()).filePath(QStringLiteral(".running.json.new"))));
}

TEST(RunMark, AnythingItsWriterNeverWritesIsAnEndWithoutTheOwnStop)
{
    const QByteArray written = runmark::bytes();
    const QByteArray cases[] = {
        QByteArray(),                         // empty: a write cut before its bytes
        written.left(written.size() - 1),     // without its line's end
        written.left(5),                      // cut short
        written + written,                    // twice
        written + "\n",                       // one byte more
        QByteArray("{\"running\":false}\n"),  // another value
        QByteArray("{\"running\": true}\n"),  // another spelling
        QByteArray("{}\n"),
        QByteArray(written.size(), '\0'),     // a block of zeros after a power cut
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toPercentEncoding().constData());
        writeRaw(markPath(), bytes);
        QString why;
        EXPECT_EQ(runmark::read(markPath(), &why), End::Unreadable);
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(RunMark, TheMarkStaysWhileAKeptWriteIsNotOnTheDisk)
{
    const QString mark = markPath();
    ASSERT_TRUE(runmark::begin(mark));
    // A kept file whose write fails (its folder is missing): the stop cannot vouch for the kept state.
    const QString kept = QDir(mmtest::programDir()).filePath(QStringLiteral("gone/nglatch.json"));
    LatestWriter::instance().write(kept, "{\"detect\":1}");
    EXPECT_FALSE(runmark::end(mark));
    EXPECT_EQ(runmark::read(mark), End::Unclean);
    // Written again once it can be: the stop clears the mark.
    ASSERT_TRUE(QDir(mmtest::programDir()).mkpath(QStringLiteral("gone")));
    LatestWriter::instance().write(kept, "{\"detect\":1}");
    EXPECT_TRUE(runmark::end(mark));
    EXPECT_EQ(runmark::read(mark), End::Clean);
}
