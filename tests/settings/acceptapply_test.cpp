// What an agreed Confirm changes in the running system: the detection tables of each system
// function (which detections are in use, their inputs, the mould half and the detection the
// cycle evaluates next), the multi-detection count with its editor, statistics and cycle state,
// the signal names, damaged tables from PARAM.db, a new system function for the next start, and
// the re-apply of what the cameras, engines, side menu and image archive must learn at once.
#include "acceptrig.h"

#include "archive/copy2movedisk.h"
#include "camview/drawroiwidget.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/keptpolarity.h"
#include "mainwin/indexbutton.h"
#include "stats/resstatisticsparam.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/editbox.h"

#include <functional>

namespace {

// ---- the tables of the standard, two-colour and turntable functions ----

struct TableCase {
    // func is 0 for standard, 1 for two-colour and 2 for turntable. side is the mould side picked
    // in the dialog, prod and semi are its two switches, and current is the detection the window
    // stands on before Confirm.
    int func, side, prod, semi, current;
};

struct Expected {
    int enabled[4];
    int trig0, trig1;
    int half;  // 7: unchanged
    int current;
};

// Written from the tables of the three functions.
Expected expected(const TableCase& c)
{
    const int p = c.prod;
    Expected e{};
    // The standard function has two detections. The product switch turns detection 0 on or off
    // while 1 stays on; semi-automatic puts detection 1 on input 2 instead of 0. With product
    // detection off, a window standing on 0 moves to 1, since 0 is no longer in use.
    if (c.func == 0) {
        e = {{p, 1, 0, 0}, 0, c.semi ? 2 : 0, 7, (!p && c.current == 0) ? 1 : c.current};
        return e;
    }
    // Two-colour keeps detection 0 on input 0 and picks detection 1's input by side alone: 2, 3 or
    // 255. The turntable gives both the same value by side, 0, 3 or 255, and semi-automatic then
    // replaces detection 1's with 2.
    const bool turn = c.func == 2;
    switch (c.side) {
    case 0:
        e = {{p, 1, 0, 0}, 0, turn ? (c.semi ? 2 : 0) : 2, 1, 0};
        break;
    case 1:
        e = {{0, 0, p, 1}, turn ? 3 : 0, turn ? (c.semi ? 2 : 3) : 3, 0, 0};
        break;
    default:
        e = {{p, 1, p, 1}, turn ? 255 : 0, turn ? (c.semi ? 2 : 255) : 255, 7, 0};
        break;
    }
    // Replaces the 0 written in the switch. Detections 0 and 2 follow the product switch, so
    // without it an even current detection moves on by one: 2 becomes 3. With it, 2 stays 2.
    e.current = (!p && c.current % 2 == 0) ? (c.current + 1) % 4 : c.current;
    return e;
}

// Gives 32 cases: 8 for the standard function, over both switches and a current detection of 0 or
// 1, and 24 for the two others, over three sides and both switches with the current detection at
// 2.
std::vector<TableCase> tableCases()
{
    std::vector<TableCase> out;
    for (int p : {0, 1})
        for (int s : {0, 1})
            for (int cur : {0, 1})
                out.push_back({0, 0, p, s, cur});
    for (int f : {1, 2})
        for (int side : {0, 1, 2})
            for (int p : {0, 1})
                for (int s : {0, 1})
                    out.push_back({f, side, p, s, 2});
    return out;
}

// GoogleTest needs a unique name of letters, digits and underscores for each case, so all five
// fields go in: {2, 1, 0, 1, 2} gives Turntable_side1_prod0_semi1_current2.
std::string tableName(const testing::TestParamInfo<TableCase>& info)
{
    const TableCase& c = info.param;
    static const char* funcs[] = {"Standard", "TwoColour", "Turntable"};
    return std::string(funcs[c.func]) + "_side" + std::to_string(c.side) + "_prod" + std::to_string(c.prod) + "_semi"
        + std::to_string(c.semi) + "_current" + std::to_string(c.current);
}

void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << "function " << c.func << ", side " << c.side << ", product " << c.prod << ", semiauto " << c.semi
        << ", current " << c.current;
}

class DetectionTable : public AcceptTest, public testing::WithParamInterface<TableCase> {};

} // namespace

TEST_P(DetectionTable, ConfirmDerivesTheTablesOfTheFunction)
{
    const TableCase& c = GetParam();
    para.sysFunc = para.sysFuncNew = c.func;
    // A side other than the one chosen below, for example 0 when the case has 2, so that picking
    // c.side in the dialog is a real change.
    para.moldSide = (c.side + 1) % 3;
    // What the last start derived, so that every entry the table sets is seen to change.
    for (int d = 0; d < 8; ++d) {
        para.isDetectEnabled[d] = 9;
        para.trigInput[d] = 9;
    }
    ASSERT_TRUE(para.SaveDatatoFile());
    gDNum = c.func == 0 ? 2 : 4;
    buildCameras(1);
    open();
    dialog->detectProdCheck->setValue(c.prod);
    dialog->semiAutoCheck->setValue(c.semi);
    if (c.func != 0)
        dialog->moldSideCombo->setCurrentIndex(c.side);
    dialog->reCheckDelayBox->setValue(para.reCheckDelay + 1);  // a change in any case
    win->halfSelect = 7;
    win->currentDetect = c.current;
    confirm(1, 1);

    const Expected e = expected(c);
    // Entries 2 and 3 lie beyond the standard function's two detections, so there they must still
    // hold the 9 written above.
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(para.isDetectEnabled[d], c.func == 0 && d >= 2 ? 9 : e.enabled[d]) << "detection " << d;
    EXPECT_EQ(para.trigInput[0], e.trig0);
    EXPECT_EQ(para.trigInput[1], e.trig1);
    EXPECT_EQ(win->halfSelect, e.half);
    EXPECT_EQ(win->currentDetect, e.current);
    EXPECT_EQ(para.detectSlotNum, 4);
    EXPECT_EQ(gDNum, c.func == 0 ? 2 : 4) << "only the multi-detection function sets the count";
    EXPECT_TRUE(editCopy == para);
}

INSTANTIATE_TEST_SUITE_P(Functions, DetectionTable, testing::ValuesIn(tableCases()), tableName);

// With the pulse and mould alarm switches both off, outputs 4 to 7 start at 1 and name 7 is RSV;
// with both on, they start at 0 and the name is O 4. The product alarm on output 5 takes
// outInitState[4] out of this, so the 3 stored before each pass stays.
TEST_F(AcceptTest, StandardFunctionSetsTheOutputInitialStatesAndTheFourthOutputsName)
{
    const struct {
        int pulseOnNg, alarmOut5, moldAlarmOut4;
        int init4, init5to7;
        const char* name7;
    } cases[] = {
        {0, 0, 0, 1, 1, "RSV"},
        {1, 0, 1, 0, 0, " O 4"},
        {0, 1, 0, 3, 1, "RSV"},  // output 5 keeps its state while it is the product alarm
        {1, 1, 1, 3, 0, " O 4"},
    };
    buildCameras(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pulseOnNg * 100 + c.alarmOut5 * 10 + c.moldAlarmOut4);
        para.outInitState[4] = 3;
        para.reCheckDelay += 1;
        open();
        dialog->outInitCombo[4]->setCurrentIndex(-1);  // a stored 3 has no choice: it stays
        dialog->findChild<CheckBox*>(QStringLiteral("ejectorPulseOnProdNg"))->setValue(c.pulseOnNg);
        dialog->prodAlarmOut5Check->setValue(c.alarmOut5);
        dialog->findChild<CheckBox*>(QStringLiteral("moldAlarmOut4"))->setValue(c.moldAlarmOut4);
        dialog->reCheckDelayBox->setValue(para.reCheckDelay + 1);
        gaName[7] = QStringLiteral("before");
        confirm(1, 1);
        EXPECT_EQ(para.outInitState[4], c.init4);
        for (int i = 5; i < 8; ++i)
            EXPECT_EQ(para.outInitState[i], c.init5to7) << i;
        EXPECT_EQ(gaName[7], QString::fromLatin1(c.name7));
    }
}

// The polarity of an output changes while the output is held: the board is sent the word at once,
// the output held at its new level.
TEST_F(AcceptTest, AnOutputPolarityChangeIsSentWithWhatIsHeld)
{
    buildCameras(1);
    if (!pMutexIO)
        pMutexIO = new QMutex;
    // The held level is the opposite of the initial state: with state 0 the held bit 0 of gDataOut
    // is 1, and once Confirm turns the state to 1 the same hold has to read 0.
    para.outInitState[0] = 0;
    para.stopClampWhenStop = 1;
    ControlPort port;
    gpControlIO = &port;
    port.setWithhold(boardout::Reason::StopCut, boardout::bit(0));
    ASSERT_EQ(gDataOut & 1, 1);
    open();
    dialog->outInitCombo[0]->setCurrentIndex(1);
    confirm(1, 1);
    EXPECT_EQ(para.outInitState[0], 1);
    EXPECT_EQ(gDataOut & 1, 0) << "the mould stays cut, at the level that cuts it now";
    EXPECT_TRUE(port.outputActive(0));
    gpControlIO = nullptr;
}

// The use of input 4 changes: the link reads the board's input 3 into the input it now drives at
// once, and keeps it for a start that finds no taught set-up.
TEST_F(AcceptTest, AChangedUseOfInput4IsReadAtOnceAndKept)
{
    buildCameras(1);
    if (!pMutexIO)
        pMutexIO = new QMutex;
    para.in4Use = 0;
    ControlPort port;
    gpControlIO = &port;
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 0x008;  // input 3 high
    }
    // With in4Use 0 a high input 3 does not reach input 0, so the 1 read after Confirm comes from
    // the changed use alone.
    EXPECT_EQ(port.IOInTrigger(0), 0);
    open();
    dialog->in4UseCombo->setCurrentIndex(1);  // "Open": input 3 drives input 0
    confirm(1, 1);
    EXPECT_EQ(para.in4Use, 1);
    EXPECT_EQ(port.IOInTrigger(0), 1) << "input 3 high is input 0 active";
    const std::optional<InputPolarity> kept = keptpolarity::readInputs();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->in3Drives, 1);
    gpControlIO = nullptr;
}

// ---- the multi-detection function ----

class MultiDetect : public AcceptTest {
protected:
    // Lays out two detections of the multi-detection function, in trigger groups 0 and 1, with -1
    // for the group and input of the six unused slots. Both start on input 0 although group 1
    // leads to terminal 4, so tables derived again by Confirm show in detection 1.
    void SetUp() override
    {
        AcceptTest::SetUp();
        para.sysFunc = para.sysFuncNew = 3;
        para.detectNum = 2;
        for (int d = 0; d < 8; ++d) {
            para.detectTrigGroup[d] = d % 2;
            para.detectTrigGroupUsed[d] = d < 2 ? d % 2 : -1;
            para.isDetectEnabled[d] = d < 2;
            para.trigInput[d] = d < 2 ? 0 : -1;
        }
        para.trigGroupInput[0] = 0;  // terminal 1
        para.trigGroupInput[1] = 2;  // terminal 4
        for (int k = 0; k < 8; ++k) {
            para.inFunc[k] = k;
            para.outFunc[k] = k;
        }
        para.detectSlotNum = 2;
        ASSERT_TRUE(para.SaveDatatoFile());
        gDNum = 2;
    }
    void TearDown() override
    {
        // The editor is a child widget of the window. It is detached and deleted before the base
        // fixture goes down, so the window keeps no pointer to it and cannot delete it a second
        // time. In a test without withEditor the delete gets null and does nothing.
        if (win)
            win->drawRoiWidget = nullptr;
        delete editor;
        AcceptTest::TearDown();
    }
    void withEditor()
    {
        editor = new DrawROIWidget(win.get());
        win->drawRoiWidget = editor;
        editor->ChangeDetectNum(2);
    }
    DrawROIWidget* editor = nullptr;
};

TEST_F(MultiDetect, RaisingTheCountFrom2To4ResetsTheCycleAndPadsTheStatistics)
{
    buildCameras(2);
    withEditor();
    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("default"));
    stats->live.groups = {group};
    ASSERT_EQ(stats->live.groups[0].cameras.value(0).detects.size(), 2);
    // Marks are set for all eight detections, in use or not, so the checks can tell the cleared
    // ones from those left alone.
    for (int d = 0; d < 8; ++d) {
        win->pendingCameras[d] = 3;
        win->detectArmed[d] = 1;
        for (int c = 0; c < 2; ++c)
            win->cameraWidgets[c]->skipDetection[d] = true;
    }
    for (int c = 0; c < 8; ++c)
        win->cycleFreshFlags[c] = win->cycleOutputFlags[c] = true;
    win->currentDetect = 0;

    open();
    // What the detection-group page writes.
    editCopy.detectNum = 4;
    editCopy.detectTrigGroup[2] = 1;
    editCopy.detectTrigGroup[3] = -1;
    confirm(1, 1);

    EXPECT_EQ(gDNum, 4);
    EXPECT_EQ(win->currentDetect, 3);
    EXPECT_EQ(editor->detectBox->count(), 4);
    EXPECT_EQ(para.detectSlotNum, 4);
    EXPECT_EQ(std::vector<int>(para.isDetectEnabled, para.isDetectEnabled + 8), (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0}));
    // Each detection follows its group to a terminal, and the input is the terminal number less
    // one: detection 2 is in group 1, whose choice 2 is terminal 4, giving 3. Detection 3 has no
    // group and gets -1.
    EXPECT_EQ(std::vector<int>(para.trigInput, para.trigInput + 8), (std::vector<int>{0, 3, 3, -1, -1, -1, -1, -1}));
    EXPECT_EQ(std::vector<int>(para.detectTrigGroupUsed, para.detectTrigGroupUsed + 4), (std::vector<int>{0, 1, 1, -1}));
    const CountGroup& g = stats->live.groups[0];
    for (const CountCamera& c : g.cameras)
        EXPECT_EQ(c.detects.size(), 4);
    EXPECT_EQ(g.summary.detects.size(), 4);
    // The detections now in use start clean; what lies beyond them is left alone.
    for (int d = 0; d < 8; ++d) {
        SCOPED_TRACE(d);
        const bool inUse = d < 4;
        EXPECT_EQ(win->detectArmed[d], inUse ? 0 : 1);
        // The edit copy's detections 0 and 1 were in use when the count changed.
        EXPECT_EQ(win->pendingCameras[d], d < 2 ? 0u : 3u);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(win->cameraWidgets[c]->skipDetection[d], !inUse);
    }
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(win->cycleFreshFlags[c], c >= 2) << c;
}

TEST_F(MultiDetect, AnUnchangedCountLeavesTheCycleAlone)
{
    buildCameras(1);
    withEditor();
    // A position and a mark that a changed count would reset. Below, another setting changes so
    // that Confirm has something to apply.
    win->currentDetect = 1;
    win->detectArmed[0] = 1;
    open();
    dialog->reCheckDelayBox->setValue(para.reCheckDelay + 1);
    confirm(1, 1);
    EXPECT_EQ(gDNum, 2);
    EXPECT_EQ(win->currentDetect, 1);
    EXPECT_EQ(win->detectArmed[0], 1);
    EXPECT_EQ(editor->detectBox->count(), 2);
}

TEST_F(MultiDetect, SignalNamesFollowTheTerminalFunctionsAndDamagedIndexesStayInTheTables)
{
    buildCameras(1);
    open();
    // As a damaged PARAM.db could hold them.
    editCopy.detectNum = 4;
    // Detection 0 has a valid group, but that group's input choice, 20, is out of range.
    // Detections 1 and 3 name groups that do not exist. Only detection 2 is sound, in group 1 with
    // choice 3.
    editCopy.detectTrigGroup[0] = 0;
    editCopy.detectTrigGroup[1] = 9;
    editCopy.detectTrigGroup[2] = 1;
    editCopy.detectTrigGroup[3] = -7;
    editCopy.trigGroupInput[0] = 20;
    editCopy.trigGroupInput[1] = 3;
    editCopy.inFunc[0] = 99;
    editCopy.inFunc[3] = -1;
    editCopy.outFunc[2] = -5;
    editCopy.outFunc[7] = 14;
    confirm(1, 1);
    // A group without a usable input disables its detection but is still recorded, so detection 0
    // keeps group 0 in detectTrigGroupUsed. An invalid group is recorded as -1.
    EXPECT_EQ(std::vector<int>(para.isDetectEnabled, para.isDetectEnabled + 4), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(std::vector<int>(para.trigInput, para.trigInput + 4), (std::vector<int>{-1, -1, TriginNo[3] - 1, -1}));
    EXPECT_EQ(std::vector<int>(para.detectTrigGroupUsed, para.detectTrigGroupUsed + 4), (std::vector<int>{0, -1, 1, -1}));
    const QString rsv = T(304);
    // gaName holds nine input names, then nine output names, with one extra text in each half, at
    // index 1 and index 11. Input function 3 therefore lands at index 4, and output functions 2
    // and 7 at 12 and 17. Those three and input function 0 have damaged indexes and read rsv.
    QStringList want;
    want << rsv << T(302);
    for (int k = 1; k < 8; ++k)
        want << (k == 3 ? rsv : QString::fromUtf8(gInName[k][gLan]));
    want << QString::fromUtf8(gOutName[0][gLan]) << QString::fromUtf8(gOutName[1][gLan]) << T(307);
    for (int k = 2; k < 8; ++k)
        want << (k == 2 || k == 7 ? rsv : QString::fromUtf8(gOutName[k][gLan]));
    EXPECT_EQ(QStringList(gaName, gaName + 18), want);
}

TEST_F(AcceptTest, ANewSystemFunctionWaitsForTheNextStart)
{
    para.isDetectProd = 1;
    para.isDetectEnabled[0] = 1;
    ASSERT_TRUE(para.SaveDatatoFile());
    buildCameras(1);
    win->currentDetect = 0;
    open();
    dialog->sysFuncCombo->setCurrentIndex(3);
    EXPECT_EQ(confirm(1, 2), (QStringList{T(234), T(277)}));
    // Only the number for the next start changes, in memory and in the first field of the saved
    // row. The function in use, the count and the tables stay those of the standard function.
    EXPECT_EQ(para.sysFunc, 0);
    EXPECT_EQ(para.sysFuncNew, 3);
    EXPECT_EQ(gDNum, 2);
    EXPECT_EQ(para.detectSlotNum, 4);
    EXPECT_EQ(std::vector<int>(para.isDetectEnabled, para.isDetectEnabled + 4), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(win->currentDetect, 0);
    EXPECT_EQ(paramRow(QStringLiteral("numFailDetect")).split(' ').value(0), QStringLiteral("3"));
}

// ---- the re-apply ----

namespace {

// One change of settings and what it must cause. edit makes the change in the open dialog or the
// edit copy, callsEachCamera is the exact call list of each camera, and messages are the text rows
// of the boxes that follow row 234.
struct ReapplyCase {
    const char* name;
    std::function<void(WizardParaWidget*, WizardPara&)> edit;
    QStringList callsEachCamera;
    int shapes, alignments, trainings;  // rebuilds in all (2 cameras, detection 1 in use)
    QList<int> messages;
    bool menuHidden;
};

// Finds the box by its object name. The result is null when no child has that name, and the cases
// use it unchecked, so the names must match those in the dialog.
EditBox* box(WizardParaWidget* d, const char* name)
{
    return d->findChild<EditBox*>(QLatin1String(name));
}

CheckBox* check(WizardParaWidget* d, const char* name)
{
    return d->findChild<CheckBox*>(QLatin1String(name));
}

// The values must differ from those of baseSet, such as speed 7 to 9 or offset 100 to 150, or
// there would be no change to apply. Offset rebuilds the shape model twice and the alignment
// template once per camera, giving 4 and 2 for two cameras.
const ReapplyCase kReapply[] = {
    {"ExternalTrigger", [](WizardParaWidget* d, WizardPara&) { d->externalTrigCheck->setValue(1); },
     {"setTriggerMode 1"}, 0, 0, 0, {}, false},
    {"Speed", [](WizardParaWidget* d, WizardPara&) { d->speedBox->setValue(9); },
     {"stopGrab", "setSpeed 9", "startGrab"}, 0, 0, 0, {}, false},
    {"Offset", [](WizardParaWidget* d, WizardPara&) { box(d, "maxOffset")->setValue(150); }, {}, 4, 2, 0, {}, false},
    {"MotionCorrection", [](WizardParaWidget* d, WizardPara&) { d->motionCorrectCheck->setValue(1); }, {}, 4, 2, 0, {},
     false},
    {"Angle", [](WizardParaWidget* d, WizardPara&) { box(d, "rotateAngle")->setValue(10); }, {}, 4, 2, 0, {}, false},
    {"MouldSide", [](WizardParaWidget* d, WizardPara&) { d->moldSideCombo->setCurrentIndex(1); }, {}, 2, 2, 0, {}, false},
    {"Accuracy", [](WizardParaWidget* d, WizardPara&) { box(d, "accuracy")->setValue(7); }, {}, 2, 0, 0, {}, false},
    {"ZoomLayers", [](WizardParaWidget* d, WizardPara&) { box(d, "zoomLayers")->setValue(3); }, {}, 2, 0, 0, {}, false},
    {"Amplify", [](WizardParaWidget* d, WizardPara&) { box(d, "amplify")->setValue(2); }, {}, 0, 0, 2, {}, false},
    {"AmplifyAndOffset",
     [](WizardParaWidget* d, WizardPara&) {
         // Alone, amplify gives 2 trainings and maxOffset 4 shape models. Together they give 2
         // trainings and just 2 shape models, one per camera instead of two.
         box(d, "amplify")->setValue(2);
         box(d, "maxOffset")->setValue(150);
     },
     {}, 2, 2, 2, {}, false},
    {"TemplateNumber", [](WizardParaWidget* d, WizardPara&) { box(d, "tempNum")->setValue(11); }, {}, 0, 0, 0, {276}, false},
    {"OkRecords", [](WizardParaWidget* d, WizardPara&) { box(d, "picNumOK")->setValue(11); }, {}, 0, 0, 0, {276}, false},
    {"Port", [](WizardParaWidget* d, WizardPara&) { d->comCombo->setCurrentIndex(2); }, {}, 0, 0, 0, {309}, false},
    {"GrayChannel", [](WizardParaWidget* d, WizardPara&) { d->grayHueCheck->setValue(1); }, {}, 0, 0, 0, {309}, false},
    {"Function", [](WizardParaWidget* d, WizardPara&) { d->sysFuncCombo->setCurrentIndex(1); }, {}, 0, 0, 0, {277}, false},
    {"MessagesInOrder",
     [](WizardParaWidget* d, WizardPara&) {
         // Edited in the reverse of the expected order: function, port, then record count. The
         // boxes must still come as 276, 309, 277.
         d->sysFuncCombo->setCurrentIndex(2);
         d->comCombo->setCurrentIndex(1);
         box(d, "picNumNG")->setValue(7);
     },
     {}, 0, 0, 0, {276, 309, 277}, false},
    {"ProductDetection", [](WizardParaWidget* d, WizardPara&) { d->detectProdCheck->setValue(1); }, {}, 0, 0, 0, {}, true},
    {"Snapshots", [](WizardParaWidget* d, WizardPara&) { d->showSnapshotCheck->setValue(1); }, {}, 0, 0, 0, {}, true},
    {"OtherSwitch", [](WizardParaWidget* d, WizardPara&) { check(d, "okNgPulse")->setValue(1); }, {}, 0, 0, 0, {}, false},
};

void PrintTo(const ReapplyCase* c, std::ostream* os)
{
    *os << c->name;
}

class Reapply : public AcceptTest, public testing::WithParamInterface<const ReapplyCase*> {};

std::vector<const ReapplyCase*> reapplyCases()
{
    std::vector<const ReapplyCase*> out;
    for (const ReapplyCase& c : kReapply)
        out.push_back(&c);
    return out;
}

int countLines(const QStringList& lines, const QString& what)
{
    int n = 0;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("Settings applied: ") + what + QStringLiteral(" of camera")))
            ++n;
    return n;
}

} // namespace

TEST_P(Reapply, EachChangeReachesWhatMustLearnIt)
{
    const ReapplyCase& c = *GetParam();
    buildCameras(2);
    auto* menu = new IndexButton(win.get());
    win->indexButton = menu;
    open();
    menu->show();  // the settings were opened from elsewhere than the side menu
    c.edit(dialog, editCopy);
    // Drops any calls made while building and opening, so the lists hold just what Confirm causes.
    for (int k = 0; k < 2; ++k)
        clearCalls(k);
    viewrig::LogLines log;
    QStringList want{T(234)};
    for (int row : c.messages)
        want << T(row);
    EXPECT_EQ(confirm(1, want.size()), want);

    // The whole list is compared, so an additional or reordered call fails too. For a new speed,
    // grabbing has to stop before setSpeed and start again after it.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(calls(k), c.callsEachCamera) << "camera " << k;
    EXPECT_EQ(countLines(log.lines(), QStringLiteral("shape model")), c.shapes);
    EXPECT_EQ(countLines(log.lines(), QStringLiteral("alignment template")), c.alignments);
    EXPECT_EQ(countLines(log.lines(), QStringLiteral("template models")), c.trainings);
    EXPECT_EQ(menu->isHidden(), c.menuHidden);
}

INSTANTIATE_TEST_SUITE_P(Changes, Reapply, testing::ValuesIn(reapplyCases()),
                         [](const testing::TestParamInfo<const ReapplyCase*>& i) { return std::string(i.param->name); });

TEST_F(AcceptTest, RebuildsReachEveryEnabledDetectionOfEveryCamera)
{
    para.sysFunc = para.sysFuncNew = 1;
    // Side 2 with product detection puts all four detections in use, so three cameras give twelve
    // rebuilds, listed camera by camera.
    para.moldSide = 2;
    para.isDetectProd = 1;
    ASSERT_TRUE(para.SaveDatatoFile());
    gDNum = 4;
    buildCameras(3);
    open();
    dialog->findChild<EditBox*>(QStringLiteral("amplify"))->setValue(3);
    viewrig::LogLines log;
    confirm(1, 1);
    QStringList trained;
    for (const QString& l : log.lines())
        if (l.startsWith(QStringLiteral("Settings applied: template models")))
            trained << l.mid(l.indexOf(QStringLiteral("camera")));
    EXPECT_EQ(trained, (QStringList{"camera 0, detection 0 rebuilt", "camera 0, detection 1 rebuilt",
                                    "camera 0, detection 2 rebuilt", "camera 0, detection 3 rebuilt",
                                    "camera 1, detection 0 rebuilt", "camera 1, detection 1 rebuilt",
                                    "camera 1, detection 2 rebuilt", "camera 1, detection 3 rebuilt",
                                    "camera 2, detection 0 rebuilt", "camera 2, detection 1 rebuilt",
                                    "camera 2, detection 2 rebuilt", "camera 2, detection 3 rebuilt"}));
}

TEST_F(AcceptTest, ArchiveDaysAndSwitchReachTheUsbArchive)
{
    Copy2MoveDisk* archive = Copy2MoveDisk::getInstance();
    // The archive is one shared instance and may still run or hold days from earlier use. Stopping
    // it and setting 31 makes the 9 below a value that Confirm passed on.
    archive->stop();
    archive->days = 31;
    buildCameras(1);
    open();
    editCopy.days = 9;  // as the archive settings dialog writes them
    editCopy.useDiskSaveImage = 1;
    confirm(1, 1);
    EXPECT_EQ(archive->days.load(), 9);
    EXPECT_FALSE(archive->stopped.load()) << "the archive runs";

    open();
    editCopy.useDiskSaveImage = 0;
    confirm(1, 1);
    EXPECT_TRUE(archive->stopped.load());
    // The worker has to be finished when Confirm returns, not just asked to stop.
    EXPECT_FALSE(archive->_future.isRunning());
    EXPECT_EQ(archive->days.load(), 9);
}
