// The "set" row a confirmed settings change writes: every line that carries values names the
// stored old value (live set) and new value (edit copy) under the caption of the setting that
// changed, read in English as the operator reads the log; one member changed per case.
#include "settings/settingschangelist.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "params/wizardpara.h"
#include "support/qstringprint.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One case of the suite: the member that is changed and the log text this must produce. The
// accessor serves both sides of the change, so old and new value go into the same member of two
// sets.
struct ValueLine {
    const char* name;
    // Returns a reference, not a value, because the test assigns through it: 11 into the live set
    // and 23 into the edit copy.
    std::function<int&(WizardPara&)> member;
    const char* line;  // with old 11 and new 23
};

// Array members count from 0 while the log counts from 1: exposeTime[0] reads "camera 1" and
// exposeTime[7] reads "camera 8". In outInitState, index 2 is worded as the alarm and index 3 as
// output 4. The texts are compared whole, so each blank, also one at the end, is part of the
// expectation. The statistics switch goes from 11 to 23 like the rest: both are non-zero, yet a
// line is expected, so the values are compared as numbers and only the new one is worded.
const ValueLine kValueLines[] = {
    {"ProductDelay", [](WizardPara& p) -> int& { return p.trigInDelay[0]; },
     ", The time delay for detection Prodis changed from 11 to 23"},
    {"MouldDelay", [](WizardPara& p) -> int& { return p.trigInDelay[1]; },
     ", The time delay for detection Moldis changed from 11 to 23"},
    {"MouldReChecks", [](WizardPara& p) -> int& { return p.reCheckNum[1]; },
     ", The automatic redetecting times for detection Mold is changed from 11 to 23"},
    {"FilterSize", [](WizardPara& p) -> int& { return p.filterSize; }, ", filter Size is changed from 11 to 23"},
    {"DefectArea", [](WizardPara& p) -> int& { return p.defectArea; }, ", Area is changed from 11 to 23"},
    {"ExposureCamera1", [](WizardPara& p) -> int& { return p.exposeTime[0]; },
     ", The exposure time of camera 1is changed from 11 to 23 "},
    {"ExposureCamera8", [](WizardPara& p) -> int& { return p.exposeTime[7]; },
     ", The exposure time of camera 8is changed from 11 to 23 "},
    {"GainCamera2", [](WizardPara& p) -> int& { return p.adjustPlus[1]; },
     ", The gain of camera 2 is changed from 11 to 23"},
    {"SharpnessCamera3", [](WizardPara& p) -> int& { return p.sharp[2]; },
     ", the clarity of camera 3 is changed from 11 to 23 "},
    {"ContrastCamera4", [](WizardPara& p) -> int& { return p.contrast[3]; },
     ", the truth of camera 4 is changed from 11 to 23"},
    {"GammaCamera5", [](WizardPara& p) -> int& { return p.gamma[4]; },
     ", the Gamma of camera 5 is changed from 11 to 23"},
    {"CameraSpeed", [](WizardPara& p) -> int& { return p.cameraSpeed; }, ", Speed is changed from 11 to 23"},
    {"IoPort", [](WizardPara& p) -> int& { return p.comIndex; }, ", IO Port is changed from 11 to 23"},
    {"ITime", [](WizardPara& p) -> int& { return p.iTime; }, ", I-Time is changed from 11 to 23"},
    {"PreCut", [](WizardPara& p) -> int& { return p.preCut; }, ", Pre-Cut is changed from 11 to 23"},
    {"EjectorPulse", [](WizardPara& p) -> int& { return p.ejectorPulse; }, ", Ejector P is changed from 11 to 23"},
    {"ClampPulse", [](WizardPara& p) -> int& { return p.clampPulse; }, ", Clamp P is changed from 11 to 23"},
    {"Input4Use", [](WizardPara& p) -> int& { return p.in4Use; }, ", Iuput 4 used for is changed from 11 to 23"},
    {"Output4Use", [](WizardPara& p) -> int& { return p.out4Use; }, ", Output 4 used for is changed from 11 to 23"},
    {"Output1Initial", [](WizardPara& p) -> int& { return p.outInitState[0]; },
     ", Output 1 initial state is changed from 11 to 23"},
    {"Output2Initial", [](WizardPara& p) -> int& { return p.outInitState[1]; },
     ", Output 2 initial state is changed from 11 to 23"},
    {"AlarmInitial", [](WizardPara& p) -> int& { return p.outInitState[2]; },
     ", Alarm initial state is changed from 11 to 23"},
    {"Output4Initial", [](WizardPara& p) -> int& { return p.outInitState[3]; },
     ", Output 4 initial state is changed from 11 to 23"},
    {"MouldSide", [](WizardPara& p) -> int& { return p.moldSide; },
     ", Left mold/Right mold/All molds is changed from 11 to 23"},
    {"TemplateNumber", [](WizardPara& p) -> int& { return p.tempNum; }, ", Temp number is changed from 11 to 23"},
    {"NgRecords", [](WizardPara& p) -> int& { return p.picNumNG; }, ", NG-Rec is changed from 11 to 23"},
    {"OkRecords", [](WizardPara& p) -> int& { return p.picNumOK; }, ", OK-Rec is changed from 11 to 23"},
    {"Amplify", [](WizardPara& p) -> int& { return p.amplify; }, ", Amplify is changed from 11 to 23"},
    {"AutoLogout", [](WizardPara& p) -> int& { return p.autoLogoutTime; }, ", A-Logout is changed from 11 to 23"},
    {"Offset", [](WizardPara& p) -> int& { return p.maxOffset; }, ", Offset is changed from 11 to 23"},
    {"ScreenOff", [](WizardPara& p) -> int& { return p.screenOffTime; }, ", Scr Off is changed from 11 to 23"},
    {"MinSpot", [](WizardPara& p) -> int& { return p.minSpot; }, ", Min Spot is changed from 11 to 23"},
    {"Angle", [](WizardPara& p) -> int& { return p.rotateAngle; }, ", Angle is changed from 11 to 23"},
    // A switch carries no number: its caption and the new state.
    {"UseStatistics", [](WizardPara& p) -> int& { return p.useStatistics; }, ", Use statistics is changed to active"},
};

// Fixture that runs each row of kValueLines as a test of its own, with the log language switched
// for the length of that test.
class ChangeListLine : public testing::TestWithParam<ValueLine> {
protected:
    void SetUp() override
    {
        // The captions come from the language table, so it has to be filled before a change list
        // is built.
        fillLanguageTable();
        savedLan = gLan;
        // Index 1 is English, the language the expected texts are written in.
        gLan = 1;
    }
    // gLan is a global shared by the tests of the process; left at 1 it would change the texts
    // later tests read.
    void TearDown() override { gLan = savedLan; }
    int savedLan = 0;
};

} // namespace

TEST_P(ChangeListLine, NamesTheStoredOldAndNewValueUnderItsCaption)
{
    const ValueLine& c = GetParam();
    // Two fresh sets must agree in everything the list compares: one more differing member would
    // add its own line and fail the comparison below.
    WizardPara live, edit;
    c.member(live) = 11;
    c.member(edit) = 23;
    // The live set goes first and the edit copy second; swapped, the line would read "from 23 to
    // 11". Comparing the full string also shows that one changed member gives the heading and one
    // line, nothing more.
    EXPECT_EQ(settingsChangeList(live, edit), QStringLiteral("Modify the system parameters") + QString::fromUtf8(c.line));
}

// The name of a row becomes the suffix of its test name, so a new row needs a unique name made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(EveryValue, ChangeListLine, testing::ValuesIn(kValueLines),
                         [](const testing::TestParamInfo<ValueLine>& info) { return std::string(info.param.name); });
