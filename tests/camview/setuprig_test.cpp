// The in-process rig that loads a program folder's set-up as the start does and judges frames as
// a detection run does: a set-up taught and saved with its proof judges a part left NG and the
// clean mould OK; the same folder with a value changed behind the appliance's back judges nothing.
#include "support/setuprig.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/storedrows.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"
#include "viewrig.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

const int kRigW = 320, kRigH = 240;
const QRect kRigArea(QPoint(100, 80), QPoint(200, 160));  // image pixels

cv::Mat rigScene(bool partLeft)
{
    cv::Mat m(kRigH, kRigW, CV_8UC1);
    for (int y = 0; y < kRigH; ++y)
        for (int x = 0; x < kRigW; ++x)
            m.at<uchar>(y, x) = uchar(40 + (x * 3 + y * 2) % 60);
    if (partLeft)
        cv::rectangle(m, cv::Rect(120, 100, 50, 40), cv::Scalar(255), cv::FILLED);
    return m;
}

// A set-up as the editor and the settings save it: PARAM.db with its proof, one area over the
// mould for detection 1, the clean mould as its template.
void teachRig()
{
    viewrig::writePng(QStringLiteral("clean.png"), rigScene(false));
    viewrig::writePng(QStringLiteral("part.png"), rigScene(true));
    viewrig::writeBmp(QStringLiteral("cammer12/template0.bmp"), rigScene(false));
    const int savedW = gShowW, savedH = gShowH;
    gShowW = 1920;
    gShowH = 1080;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rigTeach"));
        db.setDatabaseName(QStringLiteral("PARAM.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("create table sysparam (name TEXT, value TEXT)")));
        std::unique_ptr<WizardPara> p(new WizardPara);
        p->filterSize = 3;
        p->defectArea = 100;
        p->minSpot = 3;
        p->maxOffset = 100;
        p->motionCorrect = -1;
        p->tempNum = 10;
        p->sysFunc = p->sysFuncNew = 0;
        ASSERT_TRUE(p->saveTo(q));
        CammerWidget view(0);
        view.setFrameGeometry(kRigW, kRigH, false);
        std::unique_ptr<CammerSingleton> set(new CammerSingleton(0, &view));
        set->roiCount[1] = 1;
        set->param3[1][0] = 3;
        set->param1[1][0] = 25;
        set->param2[1][0] = 100;
        set->shapeType[1][0] = CammerSingleton::ShapeRect;
        set->rect[1][0].rect = QRect(QPoint(6 * kRigArea.left(), int(4.5 * kRigArea.top())),
                                     QPoint(6 * kRigArea.right(), int(4.5 * kRigArea.bottom())));
        ASSERT_TRUE(set->saveTo(q));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rigTeach"));
    gShowW = savedW;
    gShowH = savedH;
}

void rigSql(const QString& statement)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rigChange"));
        db.setDatabaseName(QStringLiteral("PARAM.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rigChange"));
}

}  // namespace

TEST(SetUpRig, ATaughtSetUpIsJudgedAndOneChangedBehindItsBackIsNot)
{
    teachRig();
    mmtest::SetUpRig rig;
    const QStringList frames{QStringLiteral("clean.png"), QStringLiteral("part.png")};
    ASSERT_TRUE(rig.load(1, frames, kRigW, kRigH));
    mmtest::SetUpRig::Verdict v = rig.judge(0, 1, 0);
    EXPECT_TRUE(v.judged && v.ok) << v.why.toStdString();
    v = rig.judge(0, 1, 1);
    EXPECT_TRUE(v.judged && !v.ok) << v.why.toStdString();

    // The area's type turned to "ignore" in place: a value the strict reader takes.
    rig.unload();
    rigSql(QStringLiteral("update cammer0 set value=replace(value, '3 25 100 0 ', '3 25 100 2 ') where name='ROI1-0'"));
    ASSERT_TRUE(rig.load(1, frames, kRigW, kRigH));
    v = rig.judge(0, 1, 1);
    EXPECT_FALSE(v.judged);
    EXPECT_EQ(v.why, gaLanStr[storedrows::kRowAreasNotSaved][gLan]);
}
