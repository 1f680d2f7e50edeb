// Load and save of the system parameters in table sysparam.
#include "paramdb.h"

#include "core/globals.h"
#include "core/storedrows.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "params/paramdbcheck.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <sqlite3.h>

namespace {

// Every stored row with a distinct, in-range value at each position (multi-detection function,
// so that no derived value overwrites a stored one), and passwords that would break a statement
// pasted together from text.
const QMap<QString, QString> kFullRows = {
    {"trigInDelay", "-3 1 2 3 4 5 6 10000"},
    {"exposeTime", "1 2 3 4"},
    {"sharp", "5 6 7 8"},
    {"contrast", "9 10 11 12"},
    {"adjustPlus", "13 14 15 16"},
    {"numFailDetect", "3 2 77 1 1 0 1 0"},
    {"numAllDetect", "71 72 73 74 75 76 77 78"},
    {"isPswUsed", "1"},
    {"password", QString::fromUtf8("it's \"ok\" \xC3\xA9")},
    {"system1", "1 1 77 0 1 20 3 500 1"},
    {"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 30 100 100000000"},
    {"system3", "3 1 4 1 1 1 1 1 10000 -7 1"},
    {"system4", "1 10 1000"},
    {"system5", "17 18 19 20 21 22 23 24 1 180 1 1 1"},
    {"system6", "25 26 27 28 29 30 31 32 40 1 -9 1"},
    {"system7", "7 1 1 1 0 1 0 1 1 1 -1 -2 1 1 1 0 1 0 5 1"},
    {"system8", "5 0 1 2 3 4 5 6 7 0 1 2 3 4 5 0 1 1 1 1"},
    {"system9", "0 1 -1 2 3 4 5 6 10 0 1 25 1 1 1 1 4242 1 -4 77"},
    {"system10", "0 1 2 3 4 5 6 15 0 1 2 3 4 5 6 13 9999 1 1 0"},
    {"system11", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 1 1 1 1"},
    {"system12", "1 1 0 1 0 1 0 1 0 0 1 0 1 0 1 0 1 1 1 1"},
    {"system13", "1 2 3 4 5 6 7 8 0 1 2 3 4 5 6 8 1 1 30 100"},
    {"system14", "1 20 300 1 1 1 1 0 1 0 1 0 1 0 1 1 1 77 77 1"},
    {"alarmPassword", "a'b\"c"},
    {"nocheckPassword", "%1 ' -- ; drop table sysparam"},
    {"NgShowSwitch", "1"},
    {"isColors", "1 0 1 0 1 0 1 1"},
};

// A load writes the language into the global gLan, 2 with kFullRows, so a test would pass its
// language on to the next one. The fixture saves the value before each test and puts it back
// afterwards.
class ParamStorage : public ::testing::Test {
protected:
    void SetUp() override { savedLan = gLan; }
    void TearDown() override { gLan = savedLan; }

    // Writes the given rows over those in the table, then loads them into a new WizardPara, so no
    // member carries over from an earlier load. Rows that are not named stay in the table: callers
    // that reuse a database pass the full set, which replaces every row of the case before.
    std::unique_ptr<WizardPara> loadRows(ParamDb& db, const QMap<QString, QString>& rows)
    {
        db.setRows(rows);
        auto p = std::make_unique<WizardPara>();
        p->loadFrom(db.query());
        return p;
    }

    int savedLan = 0;
};

}

TEST_F(ParamStorage, EveryRowRoundTripsByteForByte)
{
    ParamDb db;
    auto p = loadRows(db, kFullRows);

    // a few members, to see the rows landed where they belong
    EXPECT_EQ(p->trigInDelay[0], -3);
    EXPECT_EQ(p->sysFunc, 3);
    EXPECT_EQ(p->sysFuncNew, 3);
    EXPECT_EQ(p->moldSide, 2);
    // All five reserved positions in kFullRows hold 77. They share one member, so with differing
    // numbers the round trip below could not come out byte for byte.
    EXPECT_EQ(p->reserved, 77);
    EXPECT_EQ(gLan, 2);
    EXPECT_EQ(p->maxOffset, 8255);
    // The per-camera settings are spread over three rows: indexes 0 to 3 have a row of their own,
    // 4 and 5 stand in system5, 6 and 7 in system6. The second number of system6 is exposeTime[7],
    // 26, and the eighth of system5 is contrast[5], 24.
    EXPECT_EQ(p->exposeTime[7], 26);
    EXPECT_EQ(p->contrast[5], 24);
    // The nine output states are split up inside system7: indexes 0 to 2 at positions 5 to 7,
    // index 3 at position 9 and indexes 4 to 8 at positions 15 to 19. The 5 at position 19 is
    // therefore outInitState[8].
    EXPECT_EQ(p->outInitState[8], 5);
    EXPECT_EQ(p->spare7, -4);
    EXPECT_EQ(p->detectNum, 5);
    EXPECT_EQ(p->noise2D[0], 1);
    EXPECT_EQ(p->ngTemplate[1], 1);
    EXPECT_STREQ(p->password, "it's \"ok\" \xE9");  // Latin-1 in memory
    EXPECT_EQ(p->nocheckPassword, QStringLiteral("%1 ' -- ; drop table sysparam"));

    // the save writes every row back exactly, whatever the table held in between
    for (const QString& name : kFullRows.keys())
        db.setRow(name, QStringLiteral("garbage"));
    // With garbage in the table, the texts can come only from the object. That includes the 4242
    // at position 17 of system9, which has no checked member: the object has to carry it from the
    // load to the save.
    p->saveTo(db.query());
    const QMap<QString, QString> saved = db.rows();
    ASSERT_EQ(saved.size(), kFullRows.size());
    for (auto it = kFullRows.begin(); it != kFullRows.end(); ++it)
        EXPECT_EQ(saved.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
}

TEST_F(ParamStorage, SaveInsertsEveryMissingRowInOneCommit)
{
    ParamDb source;
    auto p = loadRows(source, kFullRows);

    // The source already uses PARAM.db, so the target needs another file. Its sysparam is empty,
    // which forces the save to insert all 27 rows where it would otherwise update them.
    ParamDb target(QStringLiteral("other.db"));
    // Qt hands out the driver's connection as a QVariant that holds a sqlite3*. The type name is
    // checked before the cast, and constData points at the stored pointer, hence the extra
    // dereference.
    QVariant handle = target.query().driver()->handle();
    ASSERT_STREQ(handle.typeName(), "sqlite3*");
    sqlite3* raw = *static_cast<sqlite3* const*>(handle.constData());
    int commits = 0;
    // SQLite calls the hook at each commit on this connection. Returning 0 lets the commit go on;
    // any other value would turn it into a rollback. The counter is passed by address because a
    // lambda with captures does not convert to a C function pointer.
    sqlite3_commit_hook(raw, [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);

    p->saveTo(target.query());
    // The hook holds the address of a local variable, so it is taken off before that variable ends
    // and before later statements could be counted.
    sqlite3_commit_hook(raw, nullptr, nullptr);

    // Outside a transaction SQLite commits each insert by itself, which would count 27 here. One
    // commit means the rows appear together or not at all.
    EXPECT_EQ(commits, 1);
    const QMap<QString, QString> saved = target.rows();
    EXPECT_EQ(saved, kFullRows);
    // rows() returns a map, in which a name stored twice shows up once. The count in the table
    // itself is what rules out duplicates.
    for (const QString& name : kFullRows.keys())
        EXPECT_EQ(target.count(name), 1) << name.toStdString();
}

TEST_F(ParamStorage, ReservedPositionsShareOneValue)
{
    ParamDb db;
    // Gives the five reserved positions the values 1 to 5 in the order they are read:
    // numFailDetect 1, system1 2, system9 3, and system14 4 and 5.
    QMap<QString, QString> rows = kFullRows;
    rows["numFailDetect"] = "3 2 1 1 1 0 1 0";
    rows["system1"] = "1 1 2 0 1 20 3 500 1";
    rows["system9"] = "0 1 -1 2 3 4 5 6 10 0 1 25 1 1 1 1 4242 1 -4 3";
    rows["system14"] = "1 20 300 1 1 1 1 0 1 0 1 0 1 0 1 1 1 4 5 1";
    auto p = loadRows(db, rows);
    EXPECT_EQ(p->reserved, 5);  // the last one read

    // The save has one value for all five positions, so the 1, 2, 3 and 4 of the stored rows are
    // lost and each becomes 5. The numbers around them must stay as they were.
    p->saveTo(db.query());
    const auto saved = db.rows();
    EXPECT_EQ(saved["numFailDetect"], "3 2 5 1 1 0 1 0");
    EXPECT_EQ(saved["system1"], "1 1 5 0 1 20 3 500 1");
    EXPECT_EQ(saved["system9"], "0 1 -1 2 3 4 5 6 10 0 1 25 1 1 1 1 4242 1 -4 5");
    EXPECT_EQ(saved["system14"], "1 20 300 1 1 1 1 0 1 0 1 0 1 0 1 1 1 5 5 1");
}

namespace {

struct LoadCase {
    const char* what;
    QMap<QString, QString> rows;  // over kFullRows
    // Returns the value to check. It takes the loaded object, but the language cases ignore it and
    // return gLan, which the load sets as a side effect.
    std::function<int(const WizardPara&)> member;
    int expected;
};

}

TEST_F(ParamStorage, ParseAndRangeRules)
{
    using P = const WizardPara&;
    // Limits are inclusive, and a value beyond them is replaced, not clamped: exposure 10000
    // stays, gain 10001 becomes 32 and an offset of 8256 becomes 8000, not 8255. Screen-off time
    // also takes 0, while 10 becomes 600. A system2 row that ends after 16 numbers leaves
    // cameraSpeed and iTime at 0, not at the 12 and 60 used for values out of range.
    const LoadCase cases[] = {
        {"system2 with 16 numbers: cameraSpeed", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 30"}},
         [](P p) { return p.cameraSpeed; }, 0},
        {"system2 with 16 numbers: iTime", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 30"}},
         [](P p) { return p.iTime; }, 0},
        {"blanks and tabs skipped", {{"trigInDelay", "  4\t 5 0 0 0  0 0\t0  "}}, [](P p) { return p.trigInDelay[1]; }, 5},
        {"exposure -5", {{"exposeTime", "-5 2 3 4"}}, [](P p) { return p.exposeTime[0]; }, 30},
        {"exposure 10000 kept", {{"exposeTime", "10000 2 3 4"}}, [](P p) { return p.exposeTime[0]; }, 10000},
        {"gain 10001", {{"adjustPlus", "10001 2 3 4"}}, [](P p) { return p.adjustPlus[0]; }, 32},
        {"sharpness camera 7", {{"system6", "25 26 27 28 29 -1 31 32 40 1 -9 1"}}, [](P p) { return p.sharp[7]; }, 0},
        {"contrast camera 4", {{"system5", "17 18 19 20 21 22 -1 24 1 180 1 1 1"}}, [](P p) { return p.contrast[4]; }, 50},
        {"gamma", {{"numAllDetect", "71 72 73 74 75 76 77 -2"}}, [](P p) { return p.gamma[7]; }, 70},
        {"days -5", {{"system10", "0 1 2 3 4 5 6 15 0 1 2 3 4 5 6 13 -5 1 1 0"}}, [](P p) { return p.days; }, 31},
        {"days 0", {{"system10", "0 1 2 3 4 5 6 15 0 1 2 3 4 5 6 13 0 1 1 0"}}, [](P p) { return p.days; }, 31},
        {"motionCorrect 1", {{"system1", "1 1 77 1 1 20 3 500 1"}}, [](P p) { return p.motionCorrect; }, -1},
        {"motionCorrect -1 kept", {{"system1", "1 1 77 -1 1 20 3 500 1"}}, [](P p) { return p.motionCorrect; }, -1},
        {"preCut -1", {{"system1", "1 1 77 0 1 -1 3 500 1"}}, [](P p) { return p.preCut; }, 0},
        {"re-detect count 10001", {{"system1", "1 1 77 0 1 20 10001 500 1"}}, [](P p) { return p.reCheckNum[1]; }, 0},
        {"OK images 20001", {{"system1", "1 1 77 0 1 20 3 20001 1"}}, [](P p) { return p.picNumOK; }, 0},
        {"screen off 0 kept", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 0 100 1"}}, [](P p) { return p.screenOffTime; }, 0},
        {"screen off 10", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 10 100 1"}}, [](P p) { return p.screenOffTime; }, 600},
        {"screen off 9999 kept", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 9999 100 1"}}, [](P p) { return p.screenOffTime; }, 9999},
        {"screen off 10000", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 10000 100 1"}}, [](P p) { return p.screenOffTime; }, 600},
        {"templates 0", {{"system2", "1 0 7 600 15 16 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.tempNum; }, 10},
        {"templates 101", {{"system2", "1 101 7 600 15 16 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.tempNum; }, 10},
        {"min spot 0", {{"system2", "1 50 0 600 15 16 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.minSpot; }, 3},
        {"NG images -1", {{"system2", "1 50 7 -1 15 16 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.picNumNG; }, 0},
        {"ejector pulse 10001", {{"system2", "1 50 7 600 10001 16 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.ejectorPulse; }, 0},
        {"clamp pulse -1", {{"system2", "1 50 7 600 15 -1 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.clampPulse; }, 0},
        {"offset 0", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 0 30 100 1"}}, [](P p) { return p.maxOffset; }, 8000},
        {"offset 8256", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8256 30 100 1"}}, [](P p) { return p.maxOffset; }, 8000},
        {"camera speed 101", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 30 101 1"}}, [](P p) { return p.cameraSpeed; }, 12},
        {"I-time -1", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 30 100 -1"}}, [](P p) { return p.iTime; }, 60},
        {"language 4", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 4 3 8255 30 100 1"}}, [](P) { return gLan; }, 0},
        {"language -1", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 -1 3 8255 30 100 1"}}, [](P) { return gLan; }, 0},
        {"language 3", {{"system2", "1 50 7 600 15 16 1 1 1 1 1 1 3 3 8255 30 100 1"}}, [](P) { return gLan; }, 3},
        {"amplify 5", {{"system3", "3 1 5 1 1 1 1 1 10000 -7 1"}}, [](P p) { return p.amplify; }, 0},
        {"auto logout 10001", {{"system3", "3 1 4 1 1 1 1 1 10001 -7 1"}}, [](P p) { return p.autoLogoutTime; }, 0},
        {"filter size 101", {{"system4", "1 101 1000"}}, [](P p) { return p.filterSize; }, 3},
        // The openings as the settings pages set them: a larger one would erase what they find.
        {"filter size 10 kept", {{"system4", "1 10 1000"}}, [](P p) { return p.filterSize; }, 10},
        {"filter size 11", {{"system4", "1 11 1000"}}, [](P p) { return p.filterSize; }, 3},
        {"min spot 20 kept", {{"system2", "1 50 20 600 15 16 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.minSpot; }, 20},
        {"min spot 21", {{"system2", "1 50 21 600 15 16 1 1 1 1 1 1 2 3 8255 30 100 1"}}, [](P p) { return p.minSpot; }, 3},
        // The settings page takes an area of 0 (any defect is NG): a restart keeps it.
        {"defect area 0 kept", {{"system4", "1 100 0"}}, [](P p) { return p.defectArea; }, 0},
        {"defect area -1", {{"system4", "1 100 -1"}}, [](P p) { return p.defectArea; }, 100},
        {"defect area 1001", {{"system4", "1 100 1001"}}, [](P p) { return p.defectArea; }, 100},
        {"angle 181", {{"system5", "17 18 19 20 21 22 23 24 1 181 1 1 1"}}, [](P p) { return p.rotateAngle; }, 0},
        {"serial port 101", {{"system7", "101 1 1 1 0 1 0 1 1 1 -1 -2 1 1 1 0 1 0 5 1"}}, [](P p) { return p.comIndex; }, 0},
        {"serial port 100 kept", {{"system7", "100 1 1 1 0 1 0 1 1 1 -1 -2 1 1 1 0 1 0 5 1"}}, [](P p) { return p.comIndex; }, 100},
        {"detections 9", {{"system8", "9 0 1 2 3 4 5 6 7 0 1 2 3 4 5 0 1 1 1 1"}}, [](P p) { return p.detectNum; }, 2},
        {"detections 1", {{"system8", "1 0 1 2 3 4 5 6 7 0 1 2 3 4 5 0 1 1 1 1"}}, [](P p) { return p.detectNum; }, 2},
        {"detections 8 kept", {{"system8", "8 0 1 2 3 4 5 6 7 0 1 2 3 4 5 0 1 1 1 1"}}, [](P p) { return p.detectNum; }, 8},
        {"accuracy 11", {{"system9", "0 1 -1 2 3 4 5 6 11 0 1 25 1 1 1 1 4242 1 -4 77"}}, [](P p) { return p.accuracy; }, 5},
        {"zoom layers -1", {{"system9", "0 1 -1 2 3 4 5 6 10 -1 1 25 1 1 1 1 4242 1 -4 77"}}, [](P p) { return p.zoomLayers; }, 5},
        {"reserved too large", {{"system9", "0 1 -1 2 3 4 5 6 10 0 1 25 1 1 1 1 4242 1 -4 77"},
                                {"system14", "1 20 300 1 1 1 1 0 1 0 1 0 1 0 1 1 1 77 100000001 1"}},
         [](P p) { return p.reserved; }, 0},
        {"system function 7", {{"numFailDetect", "7 2 77 1 1 0 1 0"}}, [](P p) { return p.sysFunc; }, 0},
        {"system function 7, chosen one", {{"numFailDetect", "7 2 77 1 1 0 1 0"}}, [](P p) { return p.sysFuncNew; }, 0},
        {"system function -1", {{"numFailDetect", "-1 2 77 1 1 0 1 0"}}, [](P p) { return p.sysFunc; }, 0},
        {"system function 2, chosen one", {{"numFailDetect", "2 2 77 1 1 0 1 0"}}, [](P p) { return p.sysFuncNew; }, 2},
        {"colour area min is never stored", {}, [](P p) { return p.colorAreaMin; }, 1000},
        {"colour area max is never stored", {}, [](P p) { return p.colorAreaMax; }, 1000},
        {"no ROI type on: defect offered",
         {{"numFailDetect", "3 2 77 1 0 0 0 0"}, {"system3", "3 1 4 0 0 1 1 1 10000 -7 1"},
          {"system7", "7 1 1 1 0 1 0 1 1 1 -1 -2 1 1 1 0 1 0 5 0"},
          {"system13", "1 2 3 4 5 6 7 8 0 1 2 3 4 5 6 8 0 1 30 100"}},
         [](P p) { return p.isDefectAlg; }, 1},
        {"only the spot type on: defect stays off",
         {{"numFailDetect", "3 2 77 1 0 0 0 0"}, {"system3", "3 1 4 0 1 1 1 1 10000 -7 1"},
          {"system7", "7 1 1 1 0 1 0 1 1 1 -1 -2 1 1 1 0 1 0 5 0"},
          {"system13", "1 2 3 4 5 6 7 8 0 1 2 3 4 5 6 8 0 1 30 100"}},
         [](P p) { return p.isDefectAlg; }, 0},
        {"only the black-count type on: defect stays off",
         {{"numFailDetect", "3 2 77 1 0 0 0 0"}, {"system3", "3 1 4 0 0 1 1 1 10000 -7 1"},
          {"system7", "7 1 1 1 0 1 0 1 1 1 -1 -2 1 1 1 0 1 0 5 0"},
          {"system13", "1 2 3 4 5 6 7 8 0 1 2 3 4 5 6 8 1 1 30 100"}},
         [](P p) { return p.isDefectAlg; }, 0},
    };
    for (const LoadCase& c : cases) {
        // A new in-memory database for each case means no row of the previous case can reach this
        // one, and no file has to be removed.
        ParamDb db(QStringLiteral(":memory:"));
        QMap<QString, QString> rows = kFullRows;
        // The full rows are the base and a case replaces what it names. Some need several at once:
        // the region types are spread over numFailDetect, system3, system7 and system13, and all
        // of them must be 0 before the load switches isDefectAlg on by itself.
        for (auto it = c.rows.begin(); it != c.rows.end(); ++it)
            rows[it.key()] = it.value();
        auto p = loadRows(db, rows);
        // The member is read after the load. For the language cases gLan still holds the 2 of an
        // earlier load beforehand, so an expected 0 shows that a bad language is reset and not
        // skipped.
        EXPECT_EQ(c.member(*p), c.expected) << c.what;
    }
}

// Every numeric row is read whole or not at all: a field that is not a number, a number more than
// the row holds, a row ending before a value a judgement reads, and a value a judgement reads
// outside what the settings pages set (a switch of 2 or -1) leave the members as they were and
// the set's fault says which; a set with one is judged nowhere (CammerStore checks the views).
TEST_F(ParamStorage, RowsThatDoNotReadWholeAreNotJudged)
{
    using P = WizardPara;
    // The expected reasons are built from gaLanStr, so the table has to be filled and the language
    // fixed before the lambdas below are first called.
    fillLanguageTable();
    gLan = 0;
    // The names of the rows by index. storedFault.row is such an index, and the list turns it back
    // into a name further down.
    const QStringList order = WizardPara::loadedRows();
    auto text = [](int row) { return gaLanStr[row][gLan]; };
    // Fields are counted from 0 in this test and from 1 in the message, so field 0 of isColors is
    // reported as 1. The row name and the bad text are filled in by one arg call, which does not
    // look for place markers inside the inserted texts.
    auto whyNotNumber = [&](const QString& row, int field, const QString& bad) {
        return text(storedrows::kRowSysNotNumber).arg(field + 1).arg(row, bad);
    };
    // The expected count is the full length of the row even where a shorter one is accepted:
    // system11 with 18 numbers is reported against 20, although 19 would do.
    auto whyCount = [&](const QString& row, int count, int expected) {
        return text(storedrows::kRowSysFieldCount).arg(row).arg(count).arg(expected);
    };
    auto whyRange = [&](const QString& name, int value, int lo, int hi) {
        return text(storedrows::kRowSysOutOfRange).arg(name).arg(value).arg(lo).arg(hi);
    };
    struct Case {
        QString what;
        QString row, value;
        QString why;  // empty: reads whole
    };
    std::vector<Case> cases;
    // Each field of each numeric row in turn: a letter in it, and a lone sign.
    for (auto it = kFullRows.begin(); it != kFullRows.end(); ++it) {
        // The common tail "assword" matches password as well as alarmPassword and nocheckPassword,
        // whatever the case of the P. These three hold free text, so a letter in them is no
        // damage.
        if (it.key().contains(QLatin1String("assword")))
            continue;
        const QStringList fields = it.value().split(QLatin1Char(' '));
        for (int k = 0; k < fields.size(); ++k) {
            QStringList damaged = fields;
            // The letter goes in after the first character, so 10000 becomes 1x0000, 3 becomes 3x
            // and -3 becomes -x3. A parser that stops at the first wrong character would still
            // take a number from the first two; the load has to refuse the field.
            damaged[k] = fields[k].left(1) + QStringLiteral("x") + fields[k].mid(1);
            cases.push_back({QStringLiteral("a letter in field %1").arg(k + 1), it.key(), damaged.join(' '),
                             whyNotNumber(it.key(), k, damaged[k])});
        }
        QStringList sign = fields;
        // A sign without digits must count as a bad number. Reading it as 0 would let the row
        // pass.
        sign.last() = QStringLiteral("-");
        cases.push_back({QStringLiteral("a lone sign last"), it.key(), sign.join(' '), whyNotNumber(it.key(), fields.size() - 1, "-")});
        // One number too many makes the row unreadable although all the expected ones are present:
        // eight delays and an extra 1 are reported as 9 against 8.
        cases.push_back({QStringLiteral("an extra field"), it.key(), it.value() + QStringLiteral(" 1"),
                         whyCount(it.key(), fields.size() + 1, fields.size())});
    }
    cases.push_back({"12abc", "isColors", "12abc 5 0 0 0 0 0 0", whyNotNumber("isColors", 0, "12abc")});
    // 99999999999 is above 2147483647, the largest 32-bit int. It is reported like a text that is
    // no number, not wrapped round or cut down to a value that might look valid.
    cases.push_back({"a number beyond int", "exposeTime", "1 2 3 99999999999", whyNotNumber("exposeTime", 3, "99999999999")});
    // Rows ending early: whole as long as no value a judgement reads is cut off.
    cases.push_back({"the delays cut", "trigInDelay", "4 5", whyCount("trigInDelay", 2, 8)});
    // Positions 18 and 19 of system11 are the two ngTemplate switches. With 18 numbers the second
    // is missing and the row is refused; with 19 only noEjectorWhenStop is missing, and the row
    // below counts as whole.
    cases.push_back({"the mould template's switch cut", "system11", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 1 1",
                     whyCount("system11", 18, 20)});
    cases.push_back({"the filter size cut", "system4", "1", whyCount("system4", 1, 3)});
    cases.push_back({"the last value of system11 cut", "system11", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 1 1 1", ""});
    // Ends after position 16, before cameraSpeed and iTime. A row of this length is accepted, so a
    // check that asked for all 18 numbers would refuse set-ups stored in the shorter form.
    cases.push_back({"system2 as written before the camera speed", "system2", "1 50 7 600 15 16 1 1 1 1 1 1 2 3 8255 30", ""});
    cases.push_back({"system14 without its last value", "system14", "1 20 300 1 1 1 1 0 1 0 1 0 1 0 1 1 1 77 77", ""});
    // Values a judgement reads, outside what the pages set.
    const struct {
        const char* row;
        // Counted from 0, so 17 in system11 is the eighteenth number, ngTemplate[0].
        int field;
        int value;
        // Index in gaLanStr of the name that the reason shows for the setting.
        int caption;  // 0: named by row and position
        // Both ends are allowed values. Most rows of the table stand one step outside: 21 against
        // 1 to 20, 8256 against 1 to 8255, 181 against 0 to 180.
        int lo, hi;
    } ranges[] = {
        {"system11", 17, 2, 692, 0, 1},  {"system11", 18, -1, 693, 0, 1}, {"system11", 18, 2, 693, 0, 1},
        {"system3", 7, 2, 200, 0, 1},    {"system3", 7, -1, 200, 0, 1},   {"system8", 19, 2, 582, 0, 1},
        {"system12", 0, -1, 583, 0, 1},  {"system7", 2, 2, 271, 0, 1},    {"isColors", 5, 2, 270, 0, 1},
        {"system2", 2, 0, 181, 1, 20},   {"system2", 2, 21, 181, 1, 20},  {"system2", 14, 8256, 213, 1, 8255},
        {"system3", 2, 5, 188, 0, 4},    {"system4", 1, 11, 22, 1, 10},   {"system4", 1, 0, 22, 1, 10},
        {"system4", 2, 1001, 24, 0, 1000}, {"system4", 2, -1, 24, 0, 1000}, {"system5", 9, 181, 403, 0, 180},
        {"system1", 3, 1, 176, -1, 0},   {"system9", 8, 11, 0, 0, 10},    {"system9", 9, -1, 0, 0, 10},
        {"numFailDetect", 0, 4, 0, 0, 3},
    };
    for (const auto& r : ranges) {
        QStringList fields = kFullRows.value(r.row).split(' ');
        // Just the one number changes and the rest of the row stays valid, so the reason can come
        // from no other field.
        fields[r.field] = QString::number(r.value);
        // Without a caption the reason names the place, with the field counted from 1: field 8 of
        // system9 reads "system9 (9)".
        const QString name = r.caption ? text(r.caption) : QStringLiteral("%1 (%2)").arg(r.row).arg(r.field + 1);
        cases.push_back({QStringLiteral("field %1 of %2 at %3").arg(r.field + 1).arg(r.row).arg(r.value), r.row,
                         fields.join(' '), whyRange(name, r.value, r.lo, r.hi)});
    }

    // One database serves all the cases. That works because each load writes all the rows again,
    // so the damaged row of one case is whole again in the next unless that case damages it too.
    ParamDb db(QStringLiteral(":memory:"));
    for (const Case& c : cases) {
        SCOPED_TRACE((c.row + QStringLiteral(": ") + c.what + QStringLiteral(": ") + c.value).toStdString());
        QMap<QString, QString> rows = kFullRows;
        rows[c.row] = c.value;
        auto p = loadRows(db, rows);
        gLan = 0;  // the reasons in the language they were made in (row system2 holds another)
        EXPECT_EQ(p->storedFaultWhy(), c.why);
        // The static check takes the row texts as a map, without a database or an object. It has
        // to give the same reason as a real load, or a set could be accepted in one place and
        // refused in the other.
        EXPECT_EQ(WizardPara::storedRowsFault(QHash<QString, QString>(rows.begin(), rows.end())), c.why);
    }
    {
        // Nothing of a row that does not read whole is taken, not even the numbers before the damage.
        QMap<QString, QString> rows = kFullRows;
        // The -3 before the damage is a valid number, as are the 1 and the 5 at the start of
        // system14 below. The members still show the 0 they start with, so a row is parsed to its
        // end before a number of it is taken over.
        rows["trigInDelay"] = "-3 1x 2 3 4 5 6 10000";
        rows["system14"] = "1 5 x 1 1 1 1 0 1 0 1 0 1 0 1 1 1 77 77 1";
        auto p = loadRows(db, rows);
        EXPECT_EQ(p->trigInDelay[0], 0);
        EXPECT_EQ(p->reCheckDelay, 0);
        EXPECT_EQ(p->moldNgClosePulse, 0);
    }
    // A save of the settings writes every row whole: the fault ends once the values are ones the
    // pages set, and the next load reads whole.
    QMap<QString, QString> rows = kFullRows;
    // Position 18, ngTemplate[0], is 2 where a switch allows 0 or 1. The row has its full length
    // and all its fields are numbers, so the fault is one of range.
    rows["system11"] = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 1 2 1 1";
    auto p = loadRows(db, rows);
    EXPECT_EQ(p->storedFault.kind, P::StoredOutOfRange);
    EXPECT_EQ(order.value(p->storedFault.row), QStringLiteral("system11"));
    // The save returns true although the value is out of range: it writes members as they stand.
    // It also judges the written set again, which is why storedFault is read after it and not just
    // after a load.
    ASSERT_TRUE(p->saveTo(db.query()));
    EXPECT_EQ(p->storedFault.kind, P::StoredOutOfRange) << "saved as it stood, the switch is still 2";
    p->ngTemplate[0] = 1;  // as the page's box writes it
    ASSERT_TRUE(p->saveTo(db.query()));
    EXPECT_TRUE(p->storedFaultWhy().isEmpty());
    // A second object loads from the same table. This shows that the stored rows are in order, not
    // merely that the first object has cleared its own record of the fault.
    WizardPara again;
    again.loadFrom(db.query());
    EXPECT_TRUE(again.storedFaultWhy().isEmpty()) << again.storedFaultWhy().toStdString();
}

TEST_F(ParamStorage, PasswordLengthLimit)
{
    const QString p99(99, QLatin1Char('x'));
    const QString p100(100, QLatin1Char('y'));
    // The member is an array of 100 chars with the terminator in it, so 99 characters are the
    // longest password that fits. One of 100 is refused as a whole and not cut to 99. A null in
    // expected stands for the stored text itself.
    struct { QString stored; const char* expected; } cases[] = {
        {p99, nullptr},   // copied
        {p100, "keep"},   // too long: left as it was
        {QString(), ""},
    };
    for (const auto& c : cases) {
        ParamDb db(QStringLiteral(":memory:"));
        QMap<QString, QString> rows = kFullRows;
        rows["password"] = c.stored;
        db.setRows(rows);
        WizardPara p;
        // Set before the load, so that a password left alone can be told from one that was
        // cleared. The 100-character case has to come back as "keep".
        std::strcpy(p.password, "keep");
        p.loadFrom(db.query());
        EXPECT_EQ(QString::fromLatin1(p.password), c.expected ? QString::fromLatin1(c.expected) : c.stored);
        // Index 99 is the last element. With 99 characters copied it has to hold the terminator,
        // or reading the password would run past the array.
        EXPECT_EQ(p.password[99], '\0');
    }
}

TEST_F(ParamStorage, MissingRowsAreInsertedWithTheirTextsAndMembersKeepTheirValues)
{
    ParamDb db;
    // The two texts are set before the load because a missing text row is inserted with the value
    // its member has at that moment. The quote in each would end a literal early in a statement
    // pasted together from text.
    WizardPara p;
    p.alarmPassword = QStringLiteral("it's");
    p.nocheckPassword = QStringLiteral("no'check");
    p.loadFrom(db.query());

    // Of the 27 rows a load from an empty table adds these twelve; the other fifteen are left out
    // until a save. system7 gets a 1 at position 7, and NgShowSwitch a 1 as well, while the
    // remaining numeric rows are all zeros.
    const QMap<QString, QString> expected = {
        {"system7", "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system8", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system9", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system10", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system11", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system12", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system13", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system14", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"isColors", "0 0 0 0 0 0 0 0"},
        {"alarmPassword", "it's"},
        {"nocheckPassword", "no'check"},
        {"NgShowSwitch", "1"},
    };
    EXPECT_EQ(db.rows(), expected);
    // the inserted texts are not read back in this load
    EXPECT_EQ(p.outInitState[2], 0);
    // The row was inserted with 1, yet the member is still 0. Table and object differ from here
    // until the next load takes the 1 or the next save replaces it.
    EXPECT_EQ(p.ngShowSwitch, 0);
    EXPECT_EQ(p.days, 31);
    EXPECT_EQ(p.accuracy, 5);
    EXPECT_EQ(p.resampleNoCut, 1);

    // the next save writes every row, the missing ones included, each once
    p.saveTo(db.query());
    const auto saved = db.rows();
    EXPECT_EQ(saved.size(), kFullRows.size());
    for (const QString& name : kFullRows.keys())
        EXPECT_EQ(db.count(name), 1) << name.toStdString();
    // The 1 inserted at position 7 is gone because outInitState[2] is 0. The four ones at
    // positions 15 to 18 are the starting values of outInitState[4] to [7].
    EXPECT_EQ(saved["system7"], "0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 0 0");
    // Position 17 is days with 31 and position 20 is resampleNoCut with 1, the values checked
    // above; the inserted row of zeros held neither.
    EXPECT_EQ(saved["system10"], "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 31 0 0 1");
    EXPECT_EQ(saved["NgShowSwitch"], "0");
    EXPECT_EQ(saved["alarmPassword"], "it's");
}

// A PARAM.db that does not hold a whole set-up is found before anything is loaded from it (the
// start-up then sets it aside and lays a whole copy): SQLite opens any file, and loading from one
// of these would run on the defaults, without an area, without a word. The check reads, never
// writes.
TEST_F(ParamStorage, APartOfTheSetUpThatDoesNotReadIsFoundBeforeTheLoad)
{
    const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/paraGroup/default/PARAM.db");
    const struct {
        const char* name;
        // Runs on a fresh copy of the shipped file. An ASSERT inside leaves just this function, so
        // the loop goes on to the check even when the damage could not be done.
        std::function<void()> damage;
        bool whole;
    } cases[] = {
        {"the shipped file", [] {}, true},
        {"20,000 bytes of noise", [] {
             QByteArray noise(20000, 0);
             // The formula gives the same bytes on each run, starting with 13 and 151, so a
             // failure can be repeated. The file does not begin with the header text of an SQLite
             // database.
             for (int i = 0; i < noise.size(); ++i)
                 noise[i] = char((i * 7919 + 13) % 251);
             mmtest::writeFile(QStringLiteral("PARAM.db"), noise);
         }, false},
        {"cut at 4 KiB", [] {
             QFile f(QStringLiteral("PARAM.db"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Makes sure that the resize shortens the file. On a smaller one it would add bytes
             // at the end, and the case would test something else.
             ASSERT_GT(f.size(), 4096);
             ASSERT_TRUE(f.resize(4096));
         }, false},
        {"sysparam without its value column",
         [] { ParamDb(QStringLiteral("PARAM.db"), false).query().exec(QStringLiteral("ALTER TABLE sysparam RENAME COLUMN value TO v")); }, false},
        {"cammer0 without its value column",
         [] { ParamDb(QStringLiteral("PARAM.db"), false).query().exec(QStringLiteral("ALTER TABLE cammer0 RENAME COLUMN value TO v")); }, false},
        {"no table cammer7", [] { ParamDb(QStringLiteral("PARAM.db"), false).query().exec(QStringLiteral("DROP TABLE cammer7")); }, false},
        {"no row trigInDelay", [] { ParamDb(QStringLiteral("PARAM.db"), false).removeRow(QStringLiteral("trigInDelay")); }, false},
        {"no row NgShowSwitch (the load inserts it)",
         [] { ParamDb(QStringLiteral("PARAM.db"), false).removeRow(QStringLiteral("NgShowSwitch")); }, true},
        {"no file", [] { QFile::remove(QStringLiteral("PARAM.db")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QFile::copy does not overwrite an existing file, so the damaged one of the previous case
        // has to go first.
        QFile::remove(QStringLiteral("PARAM.db"));
        ASSERT_TRUE(QFile::copy(shipped, QStringLiteral("PARAM.db")));
        // The copy takes over the permissions of the shipped file. If that one is read-only, the
        // statements that do the damage would fail and the file would stay whole.
        QFile::setPermissions(QStringLiteral("PARAM.db"), QFile::ReadOwner | QFile::WriteOwner);
        c.damage();
        // Read after the damage and before the check, so that a difference later can come only
        // from the check. With no file the bytes stay empty and the comparison is skipped.
        const QByteArray before = QFile::exists(QStringLiteral("PARAM.db")) ? mmtest::readFile(QStringLiteral("PARAM.db")) : QByteArray();
        QString why;
        EXPECT_EQ(paramDatabaseWhole(QStringLiteral("PARAM.db"), &why), c.whole) << why.toStdString();
        // The reason and the result must agree: empty for a whole file, some text for any other.
        EXPECT_EQ(why.isEmpty(), c.whole) << why.toStdString();
        if (!before.isEmpty()) {
            EXPECT_EQ(mmtest::readFile(QStringLiteral("PARAM.db")), before) << "the check wrote into the file";
        }
    }
}

TEST_F(ParamStorage, MainWindowQueryAndRowCheck)
{
    // Uses the default name PARAM.db, the file that the window opens by itself below. The test
    // looks at it through a second connection and so sees what the window's side has committed.
    ParamDb db;
    QMap<QString, QString> rows = kFullRows;
    rows["numFailDetect"] = "1 1 77 1 1 0 1 0";  // two-colour, right side
    db.setRows(rows);

    RiZuDovezo win;
    ASSERT_TRUE(win.openParamDatabase());
    // Set to the other side first, so that the 0 found after the load must have been written by
    // it. The stored row has a 1 as moldSide, its second number.
    win.halfSelect = 1;
    WizardPara p;
    // Takes no query, unlike loadFrom, and works on the database the window has opened.
    // openParamDatabase therefore has to succeed before this call.
    p.LoadDatafromFile();
    EXPECT_EQ(p.sysFunc, 1);
    EXPECT_EQ(win.halfSelect, 0);
    EXPECT_EQ(p.exposeTime[2], 3);

    p.exposeTime[2] = 333;
    p.SaveDatatoFile();
    EXPECT_EQ(db.rows()["exposeTime"], "1 2 333 4");

    // As part of a pasted statement this name would close the literal and empty the table. It has
    // to be stored as plain data, which the row count at the end confirms.
    const QString odd = QStringLiteral("x') ; delete from sysparam; --");
    p.SaveChkDBItem(odd);
    // The second call finds the row and adds nothing. The same goes for system1 below:
    // SaveChkDBItem adds a missing name with the value 0 but leaves an existing value alone.
    p.SaveChkDBItem(odd);
    p.SaveChkDBItem(QStringLiteral("system1"));
    EXPECT_EQ(db.count(odd), 1);
    EXPECT_EQ(db.rows().value(odd), "0");
    EXPECT_EQ(db.rows().value("system1"), kFullRows["system1"]);
    EXPECT_EQ(db.rows().size(), kFullRows.size() + 1);
}

// ---- every position of every numeric row, from the table of the stored format ----

namespace {

// What stands at one position of a numeric row.
struct Position {
    // SystemFunction is read into sysFunc and sysFuncNew and saved from the latter. Language lives
    // in gLan, outside the object. Reserved positions share one member, and Carried has no member
    // in this table: its number is written back as it was read.
    enum Kind { Member, SystemFunction, Language, Reserved, Carried } kind = Member;
    // Gives the address of the member inside the object passed in, so it serves for reading and
    // writing. It is null for the other kinds, so kind has to be checked before the call.
    std::function<int*(WizardPara&)> member;  // Member: the member it is read into and written from
    // It has to lie in the member's range, or the load would replace it and the test would see the
    // fallback. tempNum takes 1 to 100, so it has 40 here; 9002 would come back as 10.
    int loadMarker = 0;                       // an in-range value other than kFullRows' (0: 9000 + position)
};

// The positions of one row, left to right, as the stored format lists them.
class Row {
public:
    explicit Row(const char* name)
        : name(QString::fromLatin1(name))
    {
    }
    // Adds one position for a single int. Returning the row lets the calls be chained, and the
    // order of the calls is the order of the numbers in the stored text.
    Row& m(int WizardPara::*member, int marker = 0)
    {
        positions.push_back({Position::Member, [member](WizardPara& p) { return &(p.*member); }, marker});
        return *this;
    }
    // Adds one position for each of count elements, beginning at first. An array split over
    // several rows is listed in pieces: system5 takes exposeTime from index 4 with a count of 2,
    // system6 from index 6.
    template <size_t N>
    Row& a(int (WizardPara::*array)[N], int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            positions.push_back({Position::Member, [array, i](WizardPara& p) { return &(p.*array)[i]; }, 0});
        return *this;
    }
    // For positions that are not a plain member. No accessor is stored, so the tests have to
    // handle these kinds by name.
    Row& special(Position::Kind kind, int marker = 0)
    {
        positions.push_back({kind, nullptr, marker});
        return *this;
    }
    QString name;
    std::vector<Position> positions;
};

using P = WizardPara;

// Written out from the format's table of rows, on its own: the code's table is not consulted.
std::vector<Row> formatRows()
{
    // A new position in the stored format must be added here and in kFullRows at the same place.
    // The tests below index the numbers of a row by position, so the two lists have to stay
    // equally long.
    const Position::Kind sysFunc = Position::SystemFunction, reserved = Position::Reserved;
    return {
        Row("trigInDelay").a(&P::trigInDelay, 0, 8),
        Row("exposeTime").a(&P::exposeTime, 0, 4),
        Row("adjustPlus").a(&P::adjustPlus, 0, 4),
        Row("numFailDetect").special(sysFunc, 2).m(&P::moldSide).special(reserved).m(&P::autoWDR)
            .m(&P::isColorSpot).m(&P::isBlackArea).m(&P::isWhiteArea).m(&P::isSimilarity),
        Row("numAllDetect").a(&P::gamma, 0, 8),
        Row("isPswUsed").m(&P::isPswUsed),
        Row("system1").m(&P::isSemiAuto).m(&P::isDetectProd).special(reserved).m(&P::motionCorrect, -1)
            .m(&P::stopClampWhenStop).m(&P::preCut).a(&P::reCheckNum, 1, 1).m(&P::picNumOK).m(&P::rectToQuad),
        Row("system2").m(&P::cutEjectorWhenClamp).m(&P::tempNum, 40).m(&P::minSpot, 14).m(&P::picNumNG)
            .m(&P::ejectorPulse).m(&P::clampPulse).m(&P::ejectorPulseOnProdNg).m(&P::cutClampAfterMoldOk)
            .m(&P::noEjectorCtrlProd).m(&P::pswNoCheck).m(&P::pswAddTemp).m(&P::cameraDisconnect)
            .special(Position::Language, 1).m(&P::out4Use).m(&P::maxOffset, 4000).m(&P::screenOffTime)
            .m(&P::cameraSpeed, 77).m(&P::iTime),
        Row("system3").m(&P::in4Use).m(&P::doorClearAlarm).m(&P::amplify, 2).m(&P::isDefectAlg).m(&P::isSpotAlg)
            .m(&P::isIgnoreAlg).m(&P::isLocateAlg).m(&P::showAllParam).m(&P::autoLogoutTime).m(&P::spare2)
            .m(&P::doorTrigDetect),
        Row("system4").m(&P::isTempAutoUpdate).m(&P::filterSize, 7).m(&P::defectArea, 500),
        Row("sharp").a(&P::sharp, 0, 4),
        Row("contrast").a(&P::contrast, 0, 4),
        Row("system5").a(&P::exposeTime, 4, 2).a(&P::adjustPlus, 4, 2).a(&P::sharp, 4, 2).a(&P::contrast, 4, 2)
            .m(&P::okNgPulse).m(&P::rotateAngle, 90).m(&P::cutEjectorOnProdAlarm).m(&P::externalTrig)
            .m(&P::cutClampOnMoldAlarm),
        Row("system6").a(&P::exposeTime, 6, 2).a(&P::adjustPlus, 6, 2).a(&P::sharp, 6, 2).a(&P::contrast, 6, 2)
            .m(&P::shakeEraseTime).m(&P::useStatistics).m(&P::spare4).m(&P::pswStopDetect),
        Row("system7").m(&P::comIndex, 60).m(&P::isColor).m(&P::isGrayHue).m(&P::showSnapshot)
            .a(&P::outInitState, 0, 3).m(&P::noLensOpt).a(&P::outInitState, 3, 1).m(&P::showFactoryParam)
            .m(&P::spare3).m(&P::spare5).m(&P::showRoiRealtime).m(&P::sampleSeparately).a(&P::outInitState, 4, 5)
            .m(&P::isWhiteNum),
        Row("system8").m(&P::detectNum, 6).a(&P::trigGroupInput, 0, 8).a(&P::trigGroupCutMode, 0, 8)
            .m(&P::cutEjectorAfterProdOk).m(&P::useLog).m(&P::matchBrightness),
        Row("system9").a(&P::detectTrigGroup, 0, 8).m(&P::accuracy, 7).m(&P::zoomLayers, 8)
            .m(&P::moldNgTimedRelease).m(&P::out4Pulse).m(&P::continueArea).m(&P::noDetectRelease)
            .m(&P::prodNgNoEjector).m(&P::continueCopyArea).special(Position::Carried).m(&P::inputResetReCheck)
            .m(&P::spare7).special(reserved),
        Row("system10").a(&P::inFunc, 0, 8).a(&P::outFunc, 0, 8).m(&P::days).m(&P::lostUpanAlarm)
            .m(&P::useDiskSaveImage).m(&P::resampleNoCut),
        Row("system11").a(&P::spareA, 0, 8).a(&P::spareB, 0, 8).m(&P::isSequential).a(&P::ngTemplate, 0, 2)
            .m(&P::noEjectorWhenStop),
        Row("system12").m(&P::angleCorrect).a(&P::hMirror, 0, 8).a(&P::vMirror, 0, 8).m(&P::freezeAfterAlarm)
            .m(&P::addAllCamTemp).m(&P::separateSignal),
        Row("system13").a(&P::saturation, 0, 8).a(&P::noise3D, 0, 8).m(&P::isBlackNum).m(&P::prodNgDoorSkip)
            .m(&P::reInspectDelay).m(&P::shieldPin),
        Row("system14").m(&P::moldNgClosePulse).m(&P::reCheckDelay).m(&P::okMoldNum).m(&P::imageZoom)
            .m(&P::noAlarmSound).m(&P::polygonOpenStart).a(&P::noise2D, 0, 8).m(&P::stopCutOut4)
            .m(&P::prodAlarmOut5).m(&P::moldAlarmOut4).special(reserved).special(reserved).m(&P::skipOkCamReCheck),
        Row("isColors").a(&P::isColors, 0, 8),
        Row("NgShowSwitch").m(&P::ngShowSwitch),
    };
}

// split keeps empty parts, so two blanks in a row would show up as an extra position and fail the
// length checks.
QStringList numbersOf(const QString& text)
{
    return text.split(QLatin1Char(' '));
}

// The value of every member position of the table, in table order.
std::vector<int> memberValues(std::vector<Row>& rows, WizardPara& p)
{
    // Other kinds are skipped, so an index here counts members and not positions. The load test
    // advances its memberIndex by the same rule, and the two must stay in step.
    std::vector<int> v;
    for (Row& row : rows)
        for (Position& pos : row.positions)
            if (pos.kind == Position::Member)
                v.push_back(*pos.member(p));
    return v;
}

// Adds nothing of its own. It gives the table tests a group name while they keep loadRows and the
// saved language of ParamStorage.
class ParamRowTable : public ParamStorage {
};

} // namespace

TEST_F(ParamRowTable, EveryRowHasThePositionsOfTheFormat)
{
    std::vector<Row> rows = formatRows();
    ParamDb db(QStringLiteral(":memory:"));
    auto p = loadRows(db, kFullRows);
    p->saveTo(db.query());
    const QMap<QString, QString> saved = db.rows();
    int numericRows = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(saved.contains(row.name)) << row.name.toStdString();
        EXPECT_EQ(numbersOf(saved[row.name]).size(), int(row.positions.size())) << row.name.toStdString();
        ++numericRows;
    }
    // The table lists 24 numeric rows; with password, alarmPassword and nocheckPassword that makes
    // the 27 saved. A numeric row missing from formatRows would show here, since the loop above
    // looks only at rows it knows.
    EXPECT_EQ(numericRows + 3, saved.size()) << "every numeric row is in the table, beside the three texts";
}

TEST_F(ParamRowTable, EachLoadedPositionReachesItsOwnMemberAndNoOther)
{
    std::vector<Row> rows = formatRows();
    ParamDb db(QStringLiteral(":memory:"));
    // The values from the untouched rows, against which each changed load is compared.
    const std::vector<int> base = memberValues(rows, *loadRows(db, kFullRows));
    const int baseLan = gLan;

    // One position at a time gets another value; exactly its member must follow.
    int memberIndex = 0;
    for (Row& row : rows) {
        const QStringList baseNumbers = numbersOf(kFullRows[row.name]);
        for (size_t k = 0; k < row.positions.size(); ++k) {
            const Position& pos = row.positions[k];
            // Without a marker of its own a position gets 9001, 9002 and so on. These stay below
            // 10000, the upper limit of the exposure and gain rows, and differ within a row, so a
            // number that lands one place off is noticed.
            const int marker = pos.loadMarker ? pos.loadMarker : 9000 + int(k) + 1;
            const std::string where = row.name.toStdString() + "#" + std::to_string(k + 1);
            // If the marker equalled the stored number, a position that was never read would pass
            // unnoticed.
            ASSERT_NE(QString::number(marker), baseNumbers.value(int(k))) << where;
            QStringList numbers = baseNumbers;
            numbers[int(k)] = QString::number(marker);
            QMap<QString, QString> changed = kFullRows;
            changed[row.name] = numbers.join(QLatin1Char(' '));
            gLan = baseLan;
            auto p = loadRows(db, changed);
            const std::vector<int> now = memberValues(rows, *p);

            // Stays -1 for positions without a member. No index matches it then, so the loop below
            // expects all the members to be unchanged.
            int expectedIndex = -1;  // the member that must show the marker
            switch (pos.kind) {
            case Position::Member:
                expectedIndex = memberIndex;
                break;
            case Position::SystemFunction:
                EXPECT_EQ(p->sysFunc, marker) << where;
                EXPECT_EQ(p->sysFuncNew, marker) << where;
                break;
            case Position::Language:
                EXPECT_EQ(gLan, marker) << where;
                break;
            case Position::Reserved:
                // All reserved positions are read into one member: the last one read wins.
                EXPECT_EQ(p->reserved == marker, row.name == QLatin1String("system14") && k == 18) << where;
                break;
            case Position::Carried:
                break;
            }
            if (pos.kind == Position::SystemFunction)
                continue;  // another system function derives other tables: only the function itself
            for (size_t i = 0; i < now.size(); ++i) {
                if (int(i) == expectedIndex)
                    EXPECT_EQ(now[i], marker) << where;
                else
                    EXPECT_EQ(now[i], base[i]) << where << " changed member " << i << " of the table";
            }
            // Moves on only after a member position, in the order in which memberValues collects
            // them. Counting another kind would compare all later positions with the wrong member.
            if (pos.kind == Position::Member)
                ++memberIndex;
        }
    }
    gLan = baseLan;
}

TEST_F(ParamRowTable, EachMemberIsSavedAtItsOwnPositionAndNoOther)
{
    std::vector<Row> rows = formatRows();
    ParamDb db(QStringLiteral(":memory:"));
    const int baseLan = gLan;
    for (Row& row : rows) {
        for (size_t k = 0; k < row.positions.size(); ++k) {
            const Position& pos = row.positions[k];
            if (pos.kind == Position::Carried)
                continue;  // written back as read: the round trip covers it
            const std::string where = row.name.toStdString() + "#" + std::to_string(k + 1);
            gLan = baseLan;
            // Loading the full rows again for each position also removes the marker that the
            // previous save left in the table.
            auto p = loadRows(db, kFullRows);
            // Far outside most ranges, which does no harm here: limits apply when loading, and a
            // save writes the member as it stands. No number in kFullRows has this value.
            const int marker = 77000 + int(k);
            switch (pos.kind) {
            case Position::Member:
                *pos.member(*p) = marker;
                break;
            case Position::SystemFunction:
                // The stored value is 3. Had the save used sysFunc, the row would show 1 in place
                // of the marker.
                p->sysFunc = 1;  // the running function is not what is saved
                p->sysFuncNew = marker;
                break;
            case Position::Language:
                gLan = marker;
                break;
            case Position::Reserved:
                p->reserved = marker;
                break;
            case Position::Carried:
                break;
            }
            p->saveTo(db.query());
            const QMap<QString, QString> saved = db.rows();
            // Only this position shows the marker (a reserved value: every reserved position).
            for (const Row& other : rows) {
                const QStringList numbers = numbersOf(saved[other.name]);
                const QStringList baseNumbers = numbersOf(kFullRows[other.name]);
                // Stops before the loop below, which indexes the positions by j and would run past
                // them if a row came back longer.
                ASSERT_EQ(numbers.size(), int(other.positions.size())) << where << " " << other.name.toStdString();
                for (int j = 0; j < numbers.size(); ++j) {
                    // A marker in the reserved member must appear at all five reserved positions,
                    // whichever of them is being tested. For other kinds just the tested position
                    // may show it.
                    const bool here = (&other == &row && j == int(k))
                        || (pos.kind == Position::Reserved && other.positions[size_t(j)].kind == Position::Reserved);
                    if (here) {
                        EXPECT_EQ(numbers[j], QString::number(marker)) << where;
                    } else if (other.positions[size_t(j)].kind != Position::Reserved) {
                        EXPECT_EQ(numbers[j], baseNumbers[j])
                            << where << " also changed " << other.name.toStdString() << "#" << j + 1;
                    }
                }
            }
        }
    }
    gLan = baseLan;
}

// A save that fails part-way keeps nothing of itself. On a full disk SQLite ends the statement
// with SQLITE_FULL and may roll the whole transaction back by itself; here a trigger does the same
// (RAISE(ROLLBACK)) at one row, and a deferred constraint makes the commit itself fail. Rows after
// the failing one must not be written on their own, outside any transaction.
TEST_F(ParamStorage, ASaveThatFailsPartWayKeepsNothingOfItself)
{
    struct Case {
        const char* what;
        QStringList setUp;  // statements on the file before the save
    };
    // The cases leave SQLite in different states. RAISE(ROLLBACK) ends the transaction at once, so
    // later updates would commit one by one. RAISE(ABORT) undoes one statement and leaves the
    // transaction open, so the save must roll back itself. In the last case each update succeeds:
    // the 42 has no parent row, but a deferred constraint is checked only at the commit.
    const Case cases[] = {
        {"the first row's statement rolls the transaction back",
         {"CREATE TRIGGER full BEFORE UPDATE ON sysparam WHEN NEW.name='trigInDelay' "
          "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END"}},
        {"a middle row's statement rolls the transaction back",
         {"CREATE TRIGGER full BEFORE UPDATE ON sysparam WHEN NEW.name='system3' "
          "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END"}},
        {"the last row's statement fails",
         {"CREATE TRIGGER full BEFORE UPDATE ON sysparam WHEN NEW.name='isColors' "
          "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"}},
        {"the commit fails",
         {"CREATE TABLE parent (id INTEGER PRIMARY KEY)",
          "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)",
          "CREATE TRIGGER full AFTER UPDATE ON sysparam WHEN NEW.name='system9' "
          "BEGIN INSERT INTO child VALUES (42); END"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The trigger and the extra tables are stored in the file, and so is sysparam, which the
        // ParamDb constructor would fail to create a second time.
        QFile::remove(QStringLiteral("PARAM.db"));
        ParamDb db;
        // Fills the table before the trigger exists. The triggers react to updates, so the rows
        // must already be there when the save runs.
        auto p = loadRows(db, kFullRows);
        for (const QString& statement : c.setUp)
            ASSERT_TRUE(db.query().exec(statement)) << db.query().lastError().text().toStdString();
        // SQLite sets this per connection and ignores it inside a transaction, so it has to come
        // before the save. With the setting off, the commit in the last case would succeed.
        ASSERT_TRUE(db.query().exec(QStringLiteral("PRAGMA foreign_keys=ON")));
        // The changes lie near the start, in the middle and in the last row saved, so a partial
        // save is visible wherever it stops.
        for (int& e : p->exposeTime)
            e = 999;
        p->filterSize = 42;  // system4
        p->isColors[0] = 0;  // the last row saved
        const QMap<QString, QString> before = db.rows();

        EXPECT_FALSE(p->saveTo(db.query()));
        // The members have changed but the table must still hold the old rows, both those before
        // the failing one and those after it.
        EXPECT_EQ(db.rows(), before);
        // The connection is usable again: with the fault gone the save goes through whole.
        ASSERT_TRUE(db.query().exec(QStringLiteral("DROP TRIGGER full")));
        EXPECT_TRUE(p->saveTo(db.query()));
        EXPECT_EQ(db.rows().value(QStringLiteral("exposeTime")), QStringLiteral("999 999 999 999"));
        // 42 is above the limit of 10 for the filter size and is still written, since a save does
        // not apply the ranges of the load.
        EXPECT_EQ(db.rows().value(QStringLiteral("system4")), QStringLiteral("1 42 1000"));
        EXPECT_EQ(db.rows().value(QStringLiteral("isColors")), QStringLiteral("0 0 1 0 1 0 1 1"));
    }
}
