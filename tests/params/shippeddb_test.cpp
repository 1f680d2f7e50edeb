// The factory databases of ./paraGroup/default.
#include "paramdb.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The path is rooted at the test binary's directory, while the tests open their working copies by
// bare name in the current directory, so the factory originals are only read.
QString shipped(const QString& name)
{
    return mmtest::binaryDir() + QStringLiteral("/shipped/paraGroup/default/") + name;
}

// Runs the external sqlite3 program on the file and returns its standard output. Trimming drops
// the final newline, which lets callers compare with plain text such as "ok".
QString sqlite3Cli(const QString& file, const QString& sql)
{
    QProcess cli;
    // File and SQL go as separate arguments without a shell, so the quotes and || in a query
    // arrive unchanged.
    cli.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file, sql});
    // These checks are EXPECT because gtest's ASSERT macros need a function returning void; after
    // a failure the caller still gets whatever was printed.
    EXPECT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    return QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
}

}

TEST(ShippedDatabases, ParamDbOpensWithTheCommandLineTool)
{
    // QFile::copy does not overwrite, so the working directory must not already hold a PARAM.db.
    ASSERT_TRUE(QFile::copy(shipped(QStringLiteral("PARAM.db")), QStringLiteral("PARAM.db")));
    EXPECT_EQ(sqlite3Cli(QStringLiteral("PARAM.db"), QStringLiteral("pragma integrity_check")), "ok");
    // Equal counts mean that no name occurs twice; the bar is the tool's column separator.
    EXPECT_EQ(sqlite3Cli(QStringLiteral("PARAM.db"), QStringLiteral("select count(*), count(distinct name) from sysparam")),
              "27|27");
    // Covers the tables cammer0 to cammer7. The rows are joined in the order the query visits
    // them, so a different row order fails too.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(sqlite3Cli(QStringLiteral("PARAM.db"),
                             QStringLiteral("select group_concat(name || '=' || value, ',') from cammer%1").arg(c)),
                  "detect0=0 0 0 0 0 0 0 0 0,detect1=0 0 0 0 0 0 0 0 0,detect2=0 0 0 0 0 0 0 0 0,"
                  "detect3=0 0 0 0 0 0 0 0 0,detect4=0 0 0 0 0 0 0 0 0,detect5=0 0 0 0 0 0 0 0 0,"
                  "detect6=0 0 0 0 0 0 0 0 0,detect7=0 0 0 0 0 0 0 0 0") << c;
}

TEST(ShippedDatabases, ParamDbLoadsIntoTheFactorySetAndSavesUnchanged)
{
    ASSERT_TRUE(QFile::copy(shipped(QStringLiteral("PARAM.db")), QStringLiteral("PARAM.db")));
    // The load writes this global, so its value is kept and put back at the end; the EXPECT checks
    // between do not return early.
    const int savedLan = gLan;
    // A value other than the expected 0, so that the language check passes only if the load really
    // set it.
    gLan = 3;
    QMap<QString, QString> before;
    {
        ParamDb db(QStringLiteral("PARAM.db"), false);
        before = db.rows();
        WizardPara p;
        p.loadFrom(db.query());

        // Rows measured against this untouched set require the database to agree with the
        // constructor's defaults; rows with a literal pin the stored value itself.
        const WizardPara fresh;
        struct { const char* what; int loaded; int expected; } cases[] = {
            {"system function", p.sysFunc, 0},  {"chosen function", p.sysFuncNew, 0},
            {"language", gLan, 0},              {"detections", gDNum, 2},
            {"product detection", p.isDetectEnabled[0], 0}, {"mould detection", p.isDetectEnabled[1], 1},
            {"exposure", p.exposeTime[7], 30},  {"gain", p.adjustPlus[5], 32},
            {"sharpness", p.sharp[0], 0},       {"contrast", p.contrast[6], 50},
            {"gamma", p.gamma[4], 70},          {"templates", p.tempNum, 10},
            {"filter size", p.filterSize, 3},   {"defect area", p.defectArea, 100},
            {"min spot", p.minSpot, 3},         {"offset", p.maxOffset, 8000},
            {"screen off", p.screenOffTime, 600}, {"camera speed", p.cameraSpeed, 12},
            {"motion correction off", p.motionCorrect, -1}, {"defect type", p.isDefectAlg, 1},
            {"colour area min", p.colorAreaMin, 1000}, {"serial port", p.comIndex, 0},
            {"days", p.days, fresh.days},       {"accuracy", p.accuracy, fresh.accuracy},
            {"zoom layers", p.zoomLayers, fresh.zoomLayers},
            {"resample without cut", p.resampleNoCut, fresh.resampleNoCut},
            {"detect num", p.detectNum, fresh.detectNum}, {"I-time", p.iTime, fresh.iTime},
            {"switch templates", p.ngShowSwitch, fresh.ngShowSwitch},
            {"output 4 contact", p.outInitState[4], 1}, {"output 2 contact", p.outInitState[2], 1},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.loaded, c.expected) << c.what;
        // The texts are compared separately because the table above holds only ints.
        EXPECT_EQ(p.alarmPassword, fresh.alarmPassword);
        EXPECT_EQ(p.nocheckPassword, fresh.nocheckPassword);
        EXPECT_STREQ(p.password, "");
        EXPECT_EQ(db.rows(), before);  // nothing was missing

        // Rows are compared as text, so a number written back in another format would fail even if
        // it loads as the same value.
        p.saveTo(db.query());
        EXPECT_EQ(db.rows(), before);  // the factory texts are what the program writes
    }
    gLan = savedLan;
}

TEST(ShippedDatabases, SnDbRemembersNoCamera)
{
    ASSERT_TRUE(QFile::copy(shipped(QStringLiteral("SN.db")), QStringLiteral("SN.db")));
    EXPECT_EQ(sqlite3Cli(QStringLiteral("SN.db"), QStringLiteral("select group_concat(name || '=' || value, ',') from sysparam")),
              "serialNB0=0,serialNB1=0,serialNB2=0,serialNB3=0,serialNB4=0,serialNB5=0,serialNB6=0,serialNB7=0");
}
