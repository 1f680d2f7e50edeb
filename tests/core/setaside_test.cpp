#include "core/setaside.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// A damaged file leaves its name with its bytes, under a name that says when; a second one set
// aside in the same second does not replace the first.
TEST(SetAside, TheFileKeepsItsBytesUnderADatedNameBesideItself)
{
    Clock::setFixed(QDateTime(QDate(2024, 5, 17), QTime(8, 15, 2)));
    mmtest::writeFile(QStringLiteral("PARAM.db"), "first noise");
    const QString first = setAsideDamagedFile(QStringLiteral("PARAM.db"));
    EXPECT_EQ(first.toStdString(), "PARAM.db.damaged-20240517-081502");
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("PARAM.db")));
    EXPECT_EQ(mmtest::readFile(first), QByteArray("first noise"));

    mmtest::writeFile(QStringLiteral("PARAM.db"), "second noise");
    const QString second = setAsideDamagedFile(QStringLiteral("PARAM.db"));
    EXPECT_EQ(second.toStdString(), "PARAM.db.damaged-20240517-081502-2");
    EXPECT_EQ(mmtest::readFile(first), QByteArray("first noise"));
    EXPECT_EQ(mmtest::readFile(second), QByteArray("second noise"));
    Clock::reset();
}

// A database's journal goes with it: left behind, it would be rolled back into the file laid in
// its place.
TEST(SetAside, ADatabasesJournalGoesWithIt)
{
    Clock::setFixed(QDateTime(QDate(2024, 5, 17), QTime(8, 15, 2)));
    mmtest::writeFile(QStringLiteral("RECORD.db"), "noise");
    mmtest::writeFile(QStringLiteral("RECORD.db-journal"), "pages");
    const QString aside = setAsideDamagedFile(QStringLiteral("RECORD.db"));
    Clock::reset();
    EXPECT_EQ(mmtest::readFile(aside + QStringLiteral("-journal")), QByteArray("pages"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("RECORD.db-journal")));
}

TEST(SetAside, AMissingFileIsNotSetAside)
{
    EXPECT_TRUE(setAsideDamagedFile(QStringLiteral("missing.db")).isEmpty());
    EXPECT_TRUE(QDir().entryList(QDir::Files).isEmpty());
}
