// Detection tables and I/O signal names derived from the system function.
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kKeepHalf = 7;  // a halfSelect value no derivation writes

// Gives each test a fresh main window, because deriveDetectTables writes halfSelect there as well
// as filling the WizardPara it is called on. gDNum is a global that the derivation overwrites, so
// it is saved and put back to keep later tests independent.
class DerivedTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLan = gLan;
        savedDNum = gDNum;
        win = new RiZuDovezo;
        win->halfSelect = kKeepHalf;
    }
    void TearDown() override
    {
        // A test may already have deleted the window and set win to null; deleting null does
        // nothing, so both paths end here.
        delete win;
        gLan = savedLan;
        gDNum = savedDNum;
    }
    RiZuDovezo* win = nullptr;
    int savedLan = 0, savedDNum = 0;
};

// One input combination and the tables expected from it. enabled covers detections 0 to 3, where 9
// means the entry keeps the value set before the call; half is the expected halfSelect, with
// kKeepHalf for not written.
struct PairCase {
    int sysFunc, moldSide, semiAuto, prod;
    int gDNum;
    int enabled[4];
    int half;
    int trig0, trig1;
    int moldSideAfter;
};

}

TEST_F(DerivedTables, StandardTwoColourAndTurntable)
{
    // The prod flag lands on detection 0 for side 0, on detection 2 for side 1 and on both for
    // sides 2 and 3, while the mould detection beside it is always 1. Example: function 1, side 2,
    // prod 0 gives {0, 1, 0, 1}. Only sides 0 and 1 write halfSelect, as 1 and 0. A side outside
    // 0..3 is stored back as 0 in functions 1 and 2, but the standard function keeps it.
    const PairCase cases[] = {
        // standard: two detections, product and mould
        {0, 0, 1, 0, 2, {0, 1, 9, 9}, kKeepHalf, 0, 2, 0},
        {0, 0, 0, 1, 2, {1, 1, 9, 9}, kKeepHalf, 0, 0, 0},
        {0, 5, 0, 5, 2, {5, 1, 9, 9}, kKeepHalf, 0, 0, 5},  // stored flag value, moldSide untouched
        // two-colour
        {1, 0, 0, 1, 4, {1, 1, 0, 0}, 1, 0, 2, 0},
        {1, 0, 1, 0, 4, {0, 1, 0, 0}, 1, 0, 2, 0},
        {1, 1, 0, 1, 4, {0, 0, 1, 1}, 0, 0, 3, 1},
        {1, 1, 1, 1, 4, {0, 0, 1, 1}, 0, 0, 3, 1},
        {1, 2, 0, 0, 4, {0, 1, 0, 1}, kKeepHalf, 0, 255, 2},
        {1, 3, 1, 1, 4, {1, 1, 1, 1}, kKeepHalf, 0, 255, 3},
        {1, 7, 0, 1, 4, {1, 1, 0, 0}, 1, 0, 2, 0},    // out of range: left side
        {1, -1, 0, 1, 4, {1, 1, 0, 0}, 1, 0, 2, 0},
        // turntable
        {2, 0, 0, 1, 4, {1, 1, 0, 0}, 1, 0, 0, 0},
        {2, 0, 1, 1, 4, {1, 1, 0, 0}, 1, 0, 2, 0},
        {2, 1, 0, 0, 4, {0, 0, 0, 1}, 0, 3, 3, 1},
        {2, 1, 1, 1, 4, {0, 0, 1, 1}, 0, 3, 2, 1},
        {2, 2, 0, 1, 4, {1, 1, 1, 1}, kKeepHalf, 255, 255, 2},
        {2, 3, 1, 0, 4, {0, 1, 0, 1}, kKeepHalf, 255, 2, 3},
        {2, 4, 0, 0, 4, {0, 1, 0, 0}, 1, 0, 0, 0},
    };
    for (const PairCase& c : cases) {
        WizardPara p;
        p.sysFunc = c.sysFunc;
        p.moldSide = c.moldSide;
        p.isSemiAuto = c.semiAuto;
        p.isDetectProd = c.prod;
        // Marker values that no case expects to be derived, so an entry the function leaves alone
        // can be told from one it sets to 0 or 1. Entries 0 and 1 need no marker since every case
        // expects them written.
        for (int d = 2; d < 8; ++d)
            p.isDetectEnabled[d] = 9;
        for (int d = 2; d < 9; ++d)
            p.trigInput[d] = 42;
        // Both results live outside p and would carry over from the previous case, hiding a
        // derivation that failed to write them.
        win->halfSelect = kKeepHalf;
        gDNum = 0;
        p.deriveDetectTables();

        const std::string what = "function " + std::to_string(c.sysFunc) + " side " + std::to_string(c.moldSide)
            + " semi " + std::to_string(c.semiAuto) + " prod " + std::to_string(c.prod);
        EXPECT_EQ(gDNum, c.gDNum) << what;
        EXPECT_EQ(p.detectSlotNum, 4) << what;
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(p.isDetectEnabled[d], c.enabled[d]) << what << " detection " << d;
        for (int d = 4; d < 8; ++d)
            EXPECT_EQ(p.isDetectEnabled[d], 9) << what;
        EXPECT_EQ(p.trigInput[0], c.trig0) << what;
        EXPECT_EQ(p.trigInput[1], c.trig1) << what;
        for (int d = 2; d < 9; ++d)
            EXPECT_EQ(p.trigInput[d], 42) << what;
        EXPECT_EQ(win->halfSelect, c.half) << what;
        EXPECT_EQ(p.moldSide, c.moldSideAfter) << what;
    }
}

TEST_F(DerivedTables, StandardOutputContacts)
{
    // expected holds outInitState[4] to [8]. Without the ejector pulse, contacts 4 to 7 become 1,
    // with it 0; prodAlarmOut5 exempts contact 4, which then still shows its starting 5. Contact 8
    // starts at 8 and stays there in every case.
    struct { int ejectorPulseOnProdNg, prodAlarmOut5; int expected[5]; } cases[] = {
        {0, 0, {1, 1, 1, 1, 8}},
        {1, 0, {0, 0, 0, 0, 8}},
        {0, 1, {5, 1, 1, 1, 8}},  // output 4 keeps its stored contact
        {1, 1, {5, 0, 0, 0, 8}},
    };
    for (const auto& c : cases) {
        // sysFunc is not set here, so these cases depend on a new WizardPara starting in the
        // standard function.
        WizardPara p;
        p.ejectorPulseOnProdNg = c.ejectorPulseOnProdNg;
        p.prodAlarmOut5 = c.prodAlarmOut5;
        for (int i = 0; i < 9; ++i)
            p.outInitState[i] = i == 8 ? 8 : 5;
        p.deriveDetectTables();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p.outInitState[i], 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(p.outInitState[4 + i], c.expected[i])
                << c.ejectorPulseOnProdNg << c.prodAlarmOut5 << " output " << 4 + i;
    }
    // the other functions leave the contacts alone
    for (int f = 1; f <= 3; ++f) {
        WizardPara p;
        for (int& s : p.outInitState)
            s = 5;
        p.sysFunc = f;
        p.deriveDetectTables();
        for (int s : p.outInitState)
            EXPECT_EQ(s, 5) << f;
    }
}

TEST_F(DerivedTables, MultiDetection)
{
    // groups gives each detection its trigger group and groupInputs gives each group its input
    // choice, so a detection finds its trigger in two steps. The last three arrays are the
    // expected results.
    struct Case {
        const char* what;
        int detectNum;
        int groups[8];
        int groupInputs[8];
        int enabled[8];
        int trig[8];
        int used[8];
    };
    constexpr int K = 66;  // detectTrigGroupUsed beyond detectNum keeps its value
    // Input choice 0 gives trigger 0 and choice n from 1 to 7 gives n + 1, so 1 never appears. In
    // the first case detection 2 is in group 1, whose choice 3 gives trigger 4. A group outside
    // 0..7 is recorded as -1, but a valid group with a bad choice keeps its number: in the last
    // case detection 2 records group 1 although choice 9 disables it.
    const Case cases[] = {
        {"three detections, the second out of use", 3, {0, -1, 1, 2, 0, 0, 0, 0}, {0, 3, 7, 0, 0, 0, 0, 0},
         {1, 0, 1, 0, 0, 0, 0, 0}, {0, -1, 4, -1, -1, -1, -1, -1}, {0, -1, 1, K, K, K, K, K}},
        {"eight detections over every input choice", 8, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7},
         {1, 1, 1, 1, 1, 1, 1, 1}, {0, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"groups and inputs outside the tables", 5, {8, -2, 1, 2, 1000000, 0, 0, 0}, {0, 9, -1, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, 1, 2, -1, K, K, K}},
    };
    for (const Case& c : cases) {
        WizardPara p;
        p.sysFunc = 3;
        p.detectNum = c.detectNum;
        // All eight entries are filled whatever detectNum is, so the test also sees that
        // detections past the count are disabled and get trigger -1, even when their group is
        // valid.
        for (int i = 0; i < 8; ++i) {
            p.detectTrigGroup[i] = c.groups[i];
            p.trigGroupInput[i] = c.groupInputs[i];
            p.detectTrigGroupUsed[i] = K;
            p.isDetectEnabled[i] = 9;
            p.trigInput[i] = 42;
        }
        p.deriveDetectTables();
        EXPECT_EQ(gDNum, c.detectNum) << c.what;
        EXPECT_EQ(p.detectSlotNum, c.detectNum) << c.what;
        for (int d = 0; d < 8; ++d) {
            EXPECT_EQ(p.isDetectEnabled[d], c.enabled[d]) << c.what << " detection " << d;
            EXPECT_EQ(p.trigInput[d], c.trig[d]) << c.what << " detection " << d;
            EXPECT_EQ(p.detectTrigGroupUsed[d], c.used[d]) << c.what << " detection " << d;
        }
        EXPECT_EQ(win->halfSelect, kKeepHalf);
    }
}

TEST_F(DerivedTables, WithoutAMainWindowHalfSelectIsLeftAlone)
{
    delete win;
    // Cleared so that TearDown does not delete the window a second time.
    win = nullptr;
    ASSERT_EQ(gpWin, nullptr);
    WizardPara p;
    p.sysFunc = 1;
    p.moldSide = 1;
    p.deriveDetectTables();
    // Side 1 would normally write halfSelect, so this path meets the missing window; the mould
    // detection of that side must still be enabled.
    EXPECT_EQ(p.isDetectEnabled[3], 1);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Rows of gaLanStr that the tests replace with markers. Any further row used through t() has to be
// listed here, and must stay below 400 to fit saved.
const int kNameRows[] = {301, 302, 303, 304, 305, 306, 307, 376, 377, 378, 379, 380, 381, 382};

// Replaces the texts with markers such as T301L0, so a wrong row or language shows in the failure
// message and the tests do not depend on the wording.
class SignalNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to run before the loop below: the saved texts are then the filled ones, and the
        // markers are not overwritten.
        fillLanguageTable();  // the terminals' function names come from their rows
        savedLan = gLan;
        for (int row : kNameRows)
            for (int lan = 0; lan < 4; ++lan) {
                saved[row][lan] = gaLanStr[row][lan];
                gaLanStr[row][lan] = QStringLiteral("T%1L%2").arg(row).arg(lan);
            }
        for (QString& n : gaName)
            n = QStringLiteral("before");
    }
    void TearDown() override
    {
        for (int row : kNameRows)
            for (int lan = 0; lan < 4; ++lan)
                gaLanStr[row][lan] = saved[row][lan];
        gLan = savedLan;
        for (QString& n : gaName)
            n.clear();
    }
    // Reads gLan when called, so expected values must be built after the test has set the
    // language.
    static QString t(int row) { return QStringLiteral("T%1L%2").arg(row).arg(gLan); }

    QString saved[400][4];
    int savedLan = 0;
};

}

TEST_F(SignalNames, BuiltInNamesPerFunctionAndLanguage)
{
    for (int lan = 0; lan < 4; ++lan) {
        gLan = lan;
        // Built inside the language loop because t() depends on gLan. moldAlarmOut4 changes name 7
        // in the standard function only; function 1 also has it set and still expects row 304.
        struct { int sysFunc; int moldAlarmOut4; std::vector<QString> first8; } cases[] = {
            {0, 0, {t(301), t(302), t(303), t(304), t(305), t(306), t(307), t(304)}},
            {0, 1, {t(301), t(302), t(303), t(304), t(305), t(306), t(307), " O 4"}},
            {1, 1, {t(301), t(302), t(376), t(377), t(305), t(378), t(307), t(304)}},
            {2, 0, {t(379), t(380), t(381), t(382), t(378), t(306), t(307), t(304)}},
        };
        for (const auto& c : cases) {
            WizardPara p;
            p.sysFunc = c.sysFunc;
            p.moldAlarmOut4 = c.moldAlarmOut4;
            p.loadSignalNames();
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(gaName[i], c.first8[i]) << "function " << c.sysFunc << " language " << lan << " name " << i;
            for (int i = 8; i < 18; ++i)
                EXPECT_EQ(gaName[i], t(304)) << "function " << c.sysFunc << " name " << i;
        }
    }
}

TEST_F(SignalNames, MultiDetectionTerminals)
{
    gLan = 1;
    WizardPara p;
    p.sysFunc = 3;
    // Input functions 15 and below and output functions 13 and below have names; 16, 14 and the
    // negative values lie just outside or below the tables and must fall back to row 304.
    const int in[8] = {0, 15, 3, 16, -1, 7, 8, 1};
    const int out[8] = {13, 0, 1, 14, -5, 2, 3, 4};
    for (int k = 0; k < 8; ++k) {
        p.inFunc[k] = in[k];
        p.outFunc[k] = out[k];
    }
    p.loadSignalNames();
    auto inName = [](int f) { return QString::fromUtf8(gInName[f][1]); };
    auto outName = [](int f) { return QString::fromUtf8(gOutName[f][1]); };
    // Inputs take places 0 to 8 and outputs 9 to 17, each with one fixed name in between: row 302
    // at place 1 and row 307 at place 11. So in[1] = 15 appears at place 2 and out[2] = 1 at place
    // 12.
    const QString expected[18] = {
        inName(0), t(302), inName(15), inName(3), t(304), t(304), inName(7), inName(8), inName(1),
        outName(13), outName(0), t(307), outName(1), t(304), t(304), outName(2), outName(3), outName(4),
    };
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(gaName[i], expected[i]) << i;
}

TEST_F(SignalNames, NameFileReplacesTheFirstEight)
{
    // Each line is one name: the line end is dropped, including CR, but spaces stay and a blank
    // line counts as an empty name. Missing lines give empty names, so even an empty file replaces
    // all eight instead of leaving the built-in ones.
    struct { const char* what; QByteArray file; std::vector<QString> first8; } cases[] = {
        {"three lines", "A\nB\nC\n", {"A", "B", "C", "", "", "", "", ""}},
        {"no final line end", "A\nB\nC", {"A", "B", "C", "", "", "", "", ""}},
        {"CRLF and UTF-8", "\xE5\xBC\x80\xE6\xA8\xA1\r\n two \r\n\r\nD\n",
         {QString::fromUtf8("\xE5\xBC\x80\xE6\xA8\xA1"), " two ", "", "D", "", "", "", ""}},
        {"more than eight", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"empty file", "", {"", "", "", "", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        mmtest::writeFile(QStringLiteral("name.txt"), c.file);
        for (QString& n : gaName)
            n = QStringLiteral("before");
        WizardPara p;
        // Function 3 would otherwise fill all 18 names from its terminals; the "before" left in
        // names 8 to 17 shows that the file takes the place of that step entirely.
        p.sysFunc = 3;
        p.loadSignalNames();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gaName[i], c.first8[i]) << c.what << " name " << i;
        for (int i = 8; i < 18; ++i)
            EXPECT_EQ(gaName[i], QStringLiteral("before")) << c.what << " name " << i;
    }
}
