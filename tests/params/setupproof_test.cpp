// What a judgement reads is the set-up the appliance saved last, or the detection is not judged:
// the saves write a proof with their rows, in the same transaction; the next opening of PARAM.db
// compares the rows with it; a set-up without a proof is read by the checks of what the editor
// writes (one row of each name, no area row beyond a detection's count).
#include "cammerfixture.h"

#include "core/globals.h"
#include "core/storedrows.h"
#include "params/setupproof.h"
#include "params/wizardpara.h"
#include "support/screensize.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <memory>

namespace {

const QString kArea = QStringLiteral("3 25 100 0 1 0 0 100 100 300 200");

class SetUpProof : public CammerFixture {
public:
    bool run(const QString& statement) { return sql(statement); }

protected:
    void SetUp() override
    {
        CammerFixture::SetUp();
        ASSERT_TRUE(sql(QStringLiteral("create table sysparam (name TEXT, value TEXT)")));
        para.reset(new WizardPara);
        // What the settings pages set: every value a judgement reads within their ranges.
        para->filterSize = 3;
        para->defectArea = 100;
        para->minSpot = 3;
        para->maxOffset = 100;
        para->motionCorrect = -1;
        para->tempNum = 10;
        savedPara = gpWPara;
        gpWPara = para.get();
    }
    void TearDown() override
    {
        gpWPara = savedPara;
        setupproof::reset();
        CammerFixture::TearDown();
    }

    // Detection 1 of camera 0 with one area, saved as the editor saves it (with its proof), and
    // the system parameters as the settings' Confirm saves them.
    void saveTaught()
    {
        renew();
        set->roiCount[1] = 1;
        set->param3[1][0] = 3;
        set->param1[1][0] = 25;
        set->param2[1][0] = 100;
        set->shapeType[1][0] = CammerSingleton::ShapeRect;
        set->rect[1][0].rect = QRect(QPoint(100, 100), QPoint(300, 200));
        ASSERT_TRUE(set->saveTo(win->paramQuery));
        ASSERT_TRUE(para->saveTo(win->paramQuery));
    }

    // PARAM.db opened again, as the next start opens it, and camera 0 loaded from it.
    void reopen()
    {
        setupproof::examine(win->paramQuery);
        renew();
        load();
        WizardPara fresh;
        fresh.loadFrom(win->paramQuery);
        systemFault = fresh.storedFault.kind;
        systemWhy = fresh.storedFaultWhy();
    }

    std::unique_ptr<WizardPara> para;
    WizardPara* savedPara = nullptr;
    int systemFault = 0;
    QString systemWhy;
};

struct Mutation {
    const char* name;
    std::function<void(SetUpProof&)> change;
    int loadFault;    // of detection 1
    int systemFault;  // of the system parameters
    int count;        // detection 1's area count as loaded
};

// Each changes what the saved PARAM.db holds, as a hand or a damaged file could; what the
// judgement would read differs from what was saved in every one but the row order and the lost
// proof, which read what was saved.
TEST_F(SetUpProof, RowsThatAreNotTheRowsSavedAreNotJudged)
{
    const Mutation cases[] = {
        {"untouched", nullptr, CammerSingleton::LoadNone, WizardPara::StoredWhole, 1},
        {"the area's type turned to ignore in place",
         [](SetUpProof& t) { t.run("update cammer0 set value='3 25 100 2 1 0 0 100 100 300 200' where name='ROI1-0'"); },
         CammerSingleton::LoadNotSaved, WizardPara::StoredWhole, 1},
        {"a parameter changed within its range",
         [](SetUpProof& t) { t.run("update cammer0 set value='3 99 100 0 1 0 0 100 100 300 200' where name='ROI1-0'"); },
         CammerSingleton::LoadNotSaved, WizardPara::StoredWhole, 1},
        {"a second row of the area, the stray one first",
         [](SetUpProof& t) {
             t.run("update cammer0 set value='3 25 100 0 1 0 0 20 20 300 200' where name='ROI1-0'");
             t.run("insert into cammer0 values('ROI1-0', '3 25 100 0 1 0 0 100 100 300 200')");
         },
         CammerSingleton::LoadDoubleRow, WizardPara::StoredWhole, 1},
        {"the count 0 while the area row stays",
         [](SetUpProof& t) { t.run("update cammer0 set value='0 0 0 0 0 0 0 0 0' where name='detect1'"); },
         CammerSingleton::LoadRowBeyondCount, WizardPara::StoredWhole, 0},
        {"two detection rows, the one of count 0 first",
         [](SetUpProof& t) {
             t.run("update cammer0 set value='0 0 0 0 0 0 0 0 0' where name='detect1'");
             t.run("insert into cammer0 values('detect1', '1 0 0 0 0 0 0 0 0')");
         },
         CammerSingleton::LoadDoubleRow, WizardPara::StoredWhole, 0},
        {"an area row of no area", [](SetUpProof& t) { t.run("insert into cammer0 values('ROI1-x', '1')"); },
         CammerSingleton::LoadRowBeyondCount, WizardPara::StoredWhole, 1},
        {"the rows in another order",
         [](SetUpProof& t) {
             t.run("create table c (name TEXT, value TEXT)");
             t.run("insert into c select name, value from cammer0 order by rowid desc");
             t.run("delete from cammer0");
             t.run("insert into cammer0 select name, value from c");
         },
         CammerSingleton::LoadNone, WizardPara::StoredWhole, 1},
        {"the proof of the detection lost", [](SetUpProof& t) { t.run("delete from setupproof where name='cammer0/detect1'"); },
         CammerSingleton::LoadNone, WizardPara::StoredWhole, 1},
        {"the proof's digest changed",
         [](SetUpProof& t) {
             t.run("update setupproof set value=(case when substr(value, 1, 1)='0' then '1' else '0' end)||substr(value, 2) "
                   "where name='cammer0/detect1'");
         },
         CammerSingleton::LoadNotSaved, WizardPara::StoredWhole, 1},
        {"the proof's screen changed",
         [](SetUpProof& t) { t.run("update setupproof set value=substr(value, 1, 65)||'1920 1080' where name='cammer0/detect1'"); },
         CammerSingleton::LoadNotSaved, WizardPara::StoredWhole, 1},
        {"the proof of the detection twice",
         [](SetUpProof& t) { t.run("insert into setupproof select name, value from setupproof where name='cammer0/detect1'"); },
         CammerSingleton::LoadNotSaved, WizardPara::StoredWhole, 1},
        {"a system value changed within its range",
         [](SetUpProof& t) {
             QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn"), false));
             ASSERT_TRUE(q.exec("select value from sysparam where name='system4'") && q.next());
             QStringList v = q.value(0).toString().split(' ');
             v[2] = QString::number(v[2].toInt() + 1);  // the defect area
             t.run(QStringLiteral("update sysparam set value='%1' where name='system4'").arg(v.join(' ')));
         },
         CammerSingleton::LoadNone, WizardPara::StoredNotSaved, 1},
        {"a second row of a system row, the stray one first",
         [](SetUpProof& t) {
             t.run("create table s (name TEXT, value TEXT)");
             t.run("insert into s select name, value from sysparam");
             t.run("delete from sysparam");
             t.run("insert into sysparam select name, '1 100 1000' from s where name='system4'");
             t.run("insert into sysparam select name, value from s");
         },
         CammerSingleton::LoadNone, WizardPara::StoredDoubleRow, 1},
    };
    for (const Mutation& c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("delete from cammer0"));
        sql(QStringLiteral("delete from sysparam"));
        sql(QStringLiteral("drop table if exists setupproof"));
        sql(QStringLiteral("drop table if exists c"));
        sql(QStringLiteral("drop table if exists s"));
        saveTaught();
        if (c.change)
            c.change(*this);
        reopen();
        EXPECT_EQ(set->loadFault(1), c.loadFault);
        EXPECT_EQ(systemFault, c.systemFault) << systemWhy.toStdString();
        EXPECT_EQ(set->roiCount[1], c.count);
        view->runParams = set.get();
        EXPECT_EQ(view->setupFaultWhy(1).isEmpty(), c.loadFault == CammerSingleton::LoadNone);
        view->runParams = nullptr;
    }
}

// The reasons the view and the row give: the rows named as the table holds them.
TEST_F(SetUpProof, TheReasonNamesWhatDiffers)
{
    saveTaught();
    sql(QStringLiteral("insert into cammer0 values('ROI1-0', '3 25 100 0 1 0 0 20 20 300 200')"));
    reopen();
    view->runParams = set.get();
    int area = -2;
    EXPECT_EQ(view->setupFaultWhy(1, &area), gaLanStr[storedrows::kRowDoubleRow][gLan].arg(2).arg(QStringLiteral("ROI1-0")));
    EXPECT_EQ(area, 0);

    sql(QStringLiteral("delete from cammer0"));
    saveTaught();
    sql(QStringLiteral("insert into cammer0 values('ROI1-3', '3 25 100 0 1 0 0 20 20 300 200')"));
    sql(QStringLiteral("insert into cammer0 values('ROI1-12', '3 25 100 0 1 0 0 20 20 300 200')"));
    reopen();
    EXPECT_EQ(view->setupFaultWhy(1, &area), gaLanStr[storedrows::kRowRowBeyondCount][gLan].arg(QStringLiteral("ROI1-3")).arg(1));
    EXPECT_EQ(area, -1);

    sql(QStringLiteral("delete from cammer0"));
    saveTaught();
    sql(QStringLiteral("update cammer0 set value='3 25 100 2 1 0 0 100 100 300 200' where name='ROI1-0'"));
    reopen();
    EXPECT_EQ(view->setupFaultWhy(1, &area), gaLanStr[storedrows::kRowAreasNotSaved][gLan]);
    EXPECT_EQ(systemWhy, QString());
    view->runParams = nullptr;
}

// A PARAM.db of an older version has no proof: the checks of what the editor writes read it, and
// a value changed in place is taken as it stands. Its first save proves what it saves.
TEST_F(SetUpProof, AnOlderParameterDatabaseIsReadByTheWholeTableChecksUntilSaved)
{
    saveTaught();
    sql(QStringLiteral("drop table setupproof"));
    sql(QStringLiteral("update cammer0 set value='3 25 100 2 1 0 0 100 100 300 200' where name='ROI1-0'"));
    reopen();
    EXPECT_EQ(setupproof::detectionVerdict(0, 1), setupproof::NoProof);
    EXPECT_EQ(set->loadFault(1), CammerSingleton::LoadNone);
    EXPECT_EQ(set->roiType[1][0], 2);
    EXPECT_EQ(systemFault, WizardPara::StoredWhole);

    ASSERT_TRUE(set->saveTo(win->paramQuery, 1u << 1));
    EXPECT_EQ(setupproof::detectionVerdict(0, 1), setupproof::Proven);
    reopen();
    EXPECT_EQ(setupproof::detectionVerdict(0, 1), setupproof::Proven);
    EXPECT_EQ(setupproof::detectionVerdict(0, 0), setupproof::NoProof);  // not saved: not proven
    EXPECT_EQ(set->loadFault(1), CammerSingleton::LoadNone);
}

// The editor's save writes one row of each name and no row of an area beyond the count: what it
// writes reads whole, and the proof holds for it.
TEST_F(SetUpProof, ASaveLeavesOneRowOfEachNameAndNothingBeyondTheCount)
{
    setRow(QStringLiteral("detect1"), QStringLiteral("1 0 0 0 0 0 0 0 0"));
    setRow(QStringLiteral("detect1"), QStringLiteral("2 0 0 0 0 0 0 0 0"));
    setRow(QStringLiteral("ROI1-0"), kArea);
    setRow(QStringLiteral("ROI1-0"), kArea);
    setRow(QStringLiteral("ROI1-4"), kArea);
    setRow(QStringLiteral("ROI1-x"), kArea);
    setRow(QStringLiteral("ROI2-0"), kArea);  // another detection's, not saved
    load();
    EXPECT_EQ(set->loadFault(1), CammerSingleton::LoadDoubleRow);
    set->roiCount[1] = 1;
    ASSERT_TRUE(set->saveTo(win->paramQuery, 1u << 1));
    EXPECT_EQ(rowCount(QStringLiteral("detect1")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("ROI1-0")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("ROI1-4")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("ROI1-x")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("ROI2-0")), 1);
    reopen();
    EXPECT_EQ(setupproof::detectionVerdict(0, 1), setupproof::Proven);
    EXPECT_EQ(set->loadFault(1), CammerSingleton::LoadNone);
    EXPECT_EQ(set->loadFault(2), CammerSingleton::LoadRowBeyondCount);  // its count is 0
}

// A save whose transaction does not commit leaves the proof of this run as it was.
TEST_F(SetUpProof, AProofIsTakenOnlyWithItsCommit)
{
    saveTaught();
    sql(QStringLiteral("update cammer0 set value='3 25 100 2 1 0 0 100 100 300 200' where name='ROI1-0'"));
    setupproof::examine(win->paramQuery);
    ASSERT_EQ(setupproof::detectionVerdict(0, 1), setupproof::Differs);
    // The table cannot take the proof: the save fails whole.
    sql(QStringLiteral("drop table setupproof"));
    sql(QStringLiteral("create view setupproof as select 'x' as name, 'y' as value"));
    renew();
    set->roiCount[1] = 1;
    set->shapeType[1][0] = CammerSingleton::ShapeRect;
    set->rect[1][0].rect = QRect(QPoint(100, 100), QPoint(300, 200));
    EXPECT_FALSE(set->saveTo(win->paramQuery, 1u << 1));
    EXPECT_EQ(setupproof::detectionVerdict(0, 1), setupproof::Differs);
    EXPECT_EQ(rows().value(QStringLiteral("ROI1-0")), QStringLiteral("3 25 100 2 1 0 0 100 100 300 200"));
}

// Areas drawn on one screen and loaded on another: the proof says which screen they were drawn
// on, the load converts them to this one, so that they cover the same image pixels.
TEST_F(SetUpProof, AreasDrawnOnAnotherScreenAreConvertedToThisOne)
{
    {
        mmtest::ScopedScreenSize taught(1920, 1080);
        renew();
        set->roiCount[1] = 2;
        set->shapeType[1][0] = CammerSingleton::ShapeRect;
        set->rect[1][0].rect = QRect(QPoint(690, 270), QPoint(1140, 585));
        set->shapeType[1][1] = CammerSingleton::ShapeCircle;
        set->circle[1][1].centerX = 960;
        set->circle[1][1].centerY = 540;
        set->circle[1][1].radius = 300;
        set->circle[1][1].innerRadius = 60;
        ASSERT_TRUE(set->saveTo(win->paramQuery, 1u << 1));
    }
    // This fixture's screen is 1024 x 768, its frame 1024 x 768.
    reopen();
    EXPECT_EQ(set->loadFault(1), CammerSingleton::LoadNone);
    EXPECT_EQ(set->convertedFrom(1), QSize(1920, 1080));
    EXPECT_EQ(set->rect[1][0].rect, QRect(QPoint(368, 192), QPoint(608, 416)));
    EXPECT_EQ(set->circle[1][1].centerX, 512);
    EXPECT_EQ(set->circle[1][1].centerY, 384);
    // The image radius was (300 * 1024/1920 + 300 * 768/1080) / 2 = 186.7; on this screen the
    // divisors are 1: the same.
    EXPECT_EQ(set->circle[1][1].radius, 187);
    EXPECT_EQ(set->circle[1][1].innerRadius, 37);
    // Saved on this screen, they are this screen's.
    ASSERT_TRUE(set->saveTo(win->paramQuery, 1u << 1));
    set->clearLoadFaults(1u << 1);
    reopen();
    EXPECT_EQ(set->convertedFrom(1), QSize());
    EXPECT_EQ(set->rect[1][0].rect, QRect(QPoint(368, 192), QPoint(608, 416)));
    // Without a proof the screen is not known: coordinates beyond this screen are not judged.
    {
        mmtest::ScopedScreenSize taught(1920, 1080);
        ASSERT_TRUE(set->saveTo(win->paramQuery, 1u << 1));
    }
    sql(QStringLiteral("update cammer0 set value='3 25 100 0 1 0 0 690 270 1140 585' where name='ROI1-0'"));
    sql(QStringLiteral("drop table setupproof"));
    reopen();
    EXPECT_EQ(set->loadFault(1), CammerSingleton::LoadValueOutOfRange);
}

}  // namespace
