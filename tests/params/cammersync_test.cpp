// Selection, sync and copy of the ROIs of the edited detection.
#include "cammerfixture.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/modalanswer.h"
#include "widgets/choosebox.h"

#include <cstring>
#include <opencv2/core.hpp>
#include <vector>

namespace {

class CammerSync : public CammerFixture {
protected:
    void SetUp() override
    {
        CammerFixture::SetUp();
        savedPara = gpWPara;
        savedDNum = gDNum;
        gpWPara = &para;
    }
    void TearDown() override
    {
        gpWPara = savedPara;
        gDNum = savedDNum;
        CammerFixture::TearDown();
    }

    // Detection d gets ROIs of the given types, ROI m with parameters (10 m + 1, 10 m + 2, 10 m + 3).
    void fill(int d, const std::vector<int>& types)
    {
        set->roiCount[d] = int(types.size());
        for (int m = 0; m < int(types.size()); ++m) {
            set->roiType[d][m] = types[size_t(m)];
            set->param1[d][m] = 10 * m + 1;
            set->param2[d][m] = 10 * m + 2;
            set->param3[d][m] = 10 * m + 3;
        }
    }
    std::vector<int> param1Of(int d) const
    {
        return std::vector<int>(set->param1[d], set->param1[d] + set->roiCount[d]);
    }

    WizardPara para;
    WizardPara* savedPara = nullptr;
    int savedDNum = 0;
};

} // namespace

TEST_F(CammerSync, SyncModifiedAddsTheChangeOnce)
{
    win->editDetect = 3;
    fill(3, {1, 1, 1, 0});
    set->param1[3][0] = 80;
    set->setSelectRoi(0);
    EXPECT_EQ(set->selParam1, 80);
    EXPECT_EQ(set->selType, 1);
    set->param1[3][0] = 90;  // the operator raises it
    set->param3[3][0] -= 2;
    set->syncOffset(0);
    EXPECT_EQ(param1Of(3), (std::vector<int>{90, 21, 31, 31}));
    EXPECT_EQ(set->param3[3][1], 11);
    EXPECT_EQ(set->param3[3][3], 33);   // another type: unchanged
    EXPECT_EQ(set->param2[3][2], 22);   // no change, nothing added
    set->syncOffset(0);                 // the current values are the new base
    EXPECT_EQ(param1Of(3), (std::vector<int>{90, 21, 31, 31}));
    // other detections are not touched
    fill(0, {1, 1});
    set->param1[3][0] = 100;
    set->syncOffset(0);
    EXPECT_EQ(param1Of(0), (std::vector<int>{1, 11}));
    EXPECT_EQ(param1Of(3), (std::vector<int>{100, 31, 41, 31}));
}

// What the sync moves stays within the type's ranges, and a packed parameter moves each half (or
// byte) on its own: pushed past, an ROI would no longer be judged (a count range that carried into
// its other half would count something else).
TEST_F(CammerSync, SyncModifiedKeepsEachPartWithinItsRange)
{
    win->editDetect = 0;
    const struct {
        int type, k, selected, changed, other, expected;
    } cases[] = {
        {0, 2, 100, 900, 500, 1000},                       // defect area: 500 + 800 stops at 1000
        {0, 1, 50, 10, 30, 0},                             // sensitivity: 30 - 40 stops at 0
        {0, 3, 3, 10, 5, 10},                              // filter size 1..10
        {4, 3, 1000, 40000, 20000, 50000},                 // max area 0..50000
        {7, 2, (100 << 16) | 1, (100 << 16) | 60, (90 << 16) | 50, (90 << 16) | 100},  // low half stops at 100
        {8, 2, (50 << 16) | 10, (50 << 16) | 0, (80 << 16) | 5, (80 << 16) | 0},       // and at 0, high kept
        {9, 1, (100 << 16) | 1, (200 << 16) | 1, (100 << 16) | 100, (200 << 16) | 100}, // colour halves 0..255
        {1, 3, (50 << 8) | 0, (60 << 8) | 0, (250 << 8) | 3, (255 << 8) | 3},           // spot band bytes 0..255
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " param " << c.k);
        fill(0, {c.type, c.type});
        int* const param[4] = {nullptr, set->param1[0], set->param2[0], set->param3[0]};
        param[c.k][0] = c.selected;
        param[c.k][1] = c.other;
        set->setSelectRoi(0);
        param[c.k][0] = c.changed;
        set->syncOffset(0);
        EXPECT_EQ(param[c.k][1], c.expected);
        EXPECT_EQ(param[c.k][0], c.changed);
    }
}

TEST_F(CammerSync, SyncParamCopiesTheSelectedRoisParameters)
{
    win->editDetect = 0;
    fill(0, {2, 5, 2, 2, 5});
    set->setSelectRoi(2);
    set->syncParam(2);
    EXPECT_EQ(param1Of(0), (std::vector<int>{21, 11, 21, 21, 41}));
    EXPECT_EQ(set->param2[0][3], 22);
    EXPECT_EQ(set->param3[0][0], 23);
    EXPECT_EQ(set->selectRoi, 2);
}

TEST_F(CammerSync, SelectionOutsideTheRoisChangesNothing)
{
    win->editDetect = 1;
    fill(1, {0, 0, 0, 0, 4, 0});
    set->setSelectRoi(4);
    for (int i : {-1, 6, 100, 1000}) {
        set->setSelectRoi(i);
        EXPECT_EQ(set->selectRoi, 4) << i;
        EXPECT_EQ(set->selType, 4) << i;
        set->syncOffset(i);
        set->syncParam(i);
    }
    EXPECT_EQ(param1Of(1), (std::vector<int>{1, 11, 21, 31, 41, 51}));
    // an edited detection outside 0..7 selects nothing
    win->editDetect = 9;
    set->setSelectRoi(1);
    EXPECT_EQ(set->selectRoi, 4);
    // the view's selection goes to the editing set
    win->editDetect = 1;
    view->editParams = set.get();
    view->setCurRoi(2);
    EXPECT_EQ(view->currentRoi, 2);
    EXPECT_EQ(set->selectRoi, 2);
    view->setCurRoi(-1);
    EXPECT_EQ(view->currentRoi, -1);
    EXPECT_EQ(set->selectRoi, 2);
    view->ShowHideROIPara();
}

TEST_F(CammerSync, CopyPartnersAndNamesBySystemFunction)
{
    const struct { int sysFunc, moldSide, dnum, from, to; const char* fromName; const char* toName; } cases[] = {
        {0, 0, 2, 0, 1, "Prod", "Mold"},
        {0, 0, 2, 1, 0, "Mold", "Prod"},
        {0, 2, 2, 5, 0, "Mold", "Prod"},
        {9, 0, 2, 0, 1, "Prod", "Mold"},  // an unknown function acts as the standard one
        {3, 0, 3, 0, 1, "0 detect", "1 detect"},
        {3, 0, 3, 1, 2, "1 detect", "2 detect"},
        {3, 0, 3, 2, 0, "2 detect", "0 detect"},
        {3, 0, 8, 7, 0, "7 detect", "0 detect"},
        {3, 0, 8, 6, 7, "6 detect", "7 detect"},
        {3, 0, 3, 7, 0, "7 detect", "0 detect"},  // never past the last detection
        {1, 2, 4, 0, 2, "Left prod", "Right prod"},
        {1, 2, 4, 2, 0, "Right prod", "Left prod"},
        {2, 2, 4, 1, 3, "Left mold", "Right mold"},
        {2, 2, 4, 3, 1, "Right mold", "Left mold"},
        {1, 1, 4, 2, 3, "Right prod", "Right mold"},
        {1, 1, 4, 3, 2, "Right mold", "Right prod"},
        {2, 0, 4, 0, 1, "Left prod", "Left mold"},
        {2, 0, 4, 1, 0, "Left mold", "Left prod"},
        {1, 3, 4, 1, 0, "Left mold", "Left prod"},  // side 3 pairs like the left side
    };
    for (const auto& c : cases) {
        para.sysFunc = c.sysFunc;
        para.moldSide = c.moldSide;
        gDNum = c.dnum;
        int to = -1;
        set->getCopyParamIndex(c.from, to);
        EXPECT_EQ(to, c.to) << c.sysFunc << "/" << c.moldSide << " from " << c.from;
        QString fromText, toText;
        set->getCopyParamDescri(c.from, to, fromText, toText);
        EXPECT_EQ(fromText, c.fromName) << c.sysFunc << " from " << c.from;
        EXPECT_EQ(toText, c.toName) << c.sysFunc << " to " << c.to;
    }
    gLan = 0;
    para.sysFunc = 0;
    QString a, b;
    set->getCopyParamDescri(0, 1, a, b);
    EXPECT_EQ(a, QString::fromUtf8("产品"));
    EXPECT_EQ(b, QString::fromUtf8("模具"));
}

TEST_F(CammerSync, CopyAfterYesAndNothingAfterNo)
{
    para.sysFunc = 0;
    win->editDetect = 0;
    // source detection 0: a selected polygon, a ring, a rectangle and a shape of unknown kind
    fill(0, {3, 1, 0, 7});
    set->shapeType[0][0] = 2;
    set->polygon[0][0].count = 3;
    set->polygon[0][0].points[2] = QPoint(70, 80);
    set->polygon[0][0].SetSelected(true);
    set->shapeType[0][1] = 4;
    set->circle[0][1].centerX = 300;
    set->circle[0][1].radius = 40;
    set->shapeType[0][2] = 1;
    set->rect[0][2].rect = QRect(QPoint(5, 6), QPoint(50, 60));
    set->shapeType[0][3] = 9;
    for (int j = 0; j < 4; ++j)
        view->editMasks[0][j] = cv::Mat(3, 3, CV_8UC1, cv::Scalar(j));
    // target detection 1: six ROIs, its own outputs and detection values
    fill(1, {5, 5, 5, 5, 5, 5});
    set->rect[1][3].rect = QRect(1, 1, 9, 9);
    set->detectParam[1][0] = 77;
    set->roiOutput[2] = 3;

    // no: nothing changes, byte for byte
    std::vector<char> before(sizeof(CammerSingleton));
    std::memcpy(before.data(), static_cast<const void*>(set.get()), before.size());
    {
        mmtest::ModalAnswer answer(0);
        set->copyParam(0);
        EXPECT_EQ(answer.answered(), 1);
        // "确定要同步%1参数到%2吗？" in the operator's language
        EXPECT_EQ(answer.text(), gaLanStr[788][gLan].arg(QStringLiteral("Prod"), QStringLiteral("Mold")));
    }
    EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(set.get()), before.size()), 0);
    EXPECT_TRUE(view->editMasks[1][0].empty());

    // yes: the four ROIs are copied over the first four of detection 1
    {
        mmtest::ModalAnswer answer(1);
        set->copyParam(0, 1);
        EXPECT_EQ(answer.answered(), 1);
    }
    EXPECT_EQ(set->roiCount[1], 4);
    EXPECT_EQ(set->shapeType[1][0], 2);
    EXPECT_EQ(set->polygon[1][0].points[2], QPoint(70, 80));
    EXPECT_FALSE(set->polygon[1][0].IsSelected());  // the copy is not selected
    EXPECT_TRUE(set->polygon[0][0].IsSelected());
    EXPECT_EQ(set->circle[1][1].centerX, 300);
    EXPECT_EQ(set->rect[1][2].rect, QRect(QPoint(5, 6), QPoint(50, 60)));
    EXPECT_EQ(set->shapeType[1][3], 9);
    EXPECT_EQ(set->rect[1][3].rect, QRect(1, 1, 9, 9));  // unknown kind: no shape copied
    EXPECT_EQ(std::vector<int>(set->roiType[1], set->roiType[1] + 4), (std::vector<int>{3, 1, 0, 7}));
    EXPECT_EQ(param1Of(1), (std::vector<int>{1, 11, 21, 31}));
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(view->editMasks[1][j].data, view->editMasks[0][j].data) << j;  // shared, not rebuilt
    EXPECT_EQ(set->detectParam[1][0], 77);
    EXPECT_EQ(set->roiOutput[2], 3);
    EXPECT_EQ(set->roiType[1][5], 5);  // beyond the new count: untouched

    // yes with an empty source empties the target
    set->roiCount[0] = 0;
    {
        mmtest::ModalAnswer answer(1);
        set->copyParam(0, 1);
    }
    EXPECT_EQ(set->roiCount[1], 0);
}

TEST_F(CammerSync, CopyRefusesDetectionsThatDoNotExist)
{
    fill(0, {1});
    fill(1, {1, 1});
    std::vector<char> before(sizeof(CammerSingleton));
    std::memcpy(before.data(), static_cast<const void*>(set.get()), before.size());
    mmtest::ModalAnswer answer(1);
    for (const auto& ft : {std::pair<int, int>{0, 8}, {-1, 0}, {8, 1}, {0, -3}})
        set->copyParam(ft.first, ft.second);
    EXPECT_EQ(answer.answered(), 0);
    // without a question box there is no confirmation
    delete gpChooseBox;
    gpChooseBox = nullptr;
    set->copyParam(1, 0);
    EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(set.get()), before.size()), 0);
}
