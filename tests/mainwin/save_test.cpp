// Saving the edited set-up: one question, one "set" line per added, deleted or changed ROI, the
// running set replaced and stored in PARAM.db; "no" keeps the edits; a save with nothing edited
// asks nothing; and the stored-content comparison ignores selection and unused slots.
#include "editorrig.h"

#include "camview/parametersets.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "params/wizardpara.h"
#include "support/filesizelimit.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <functional>

namespace {

// Five rectangle defect ROIs in the mould detection of camera 1, and a ring as ROI 1.
void fiveRois(CammerSingleton& s)
{
    s.roiCount[1] = 5;
    for (int j = 0; j < 5; ++j) {
        s.roiType[1][j] = 0;
        s.shapeType[1][j] = CammerSingleton::ShapeRect;
        s.rect[1][j].rect = QRect(100 * j + 10, 10, 50, 50);
        s.param1[1][j] = 10 + j;
        s.param2[1][j] = 20;
        s.param3[1][j] = 30;
    }
    s.shapeType[1][0] = CammerSingleton::ShapeCircle;
    s.circle[1][0].centerX = 300;
    s.circle[1][0].centerY = 300;
    s.circle[1][0].radius = 80;
}

// A sixth ROI, a rectangle of `type` with its three parameters.
void addSixth(CammerSingleton& s, int type, int p1, int p2, int p3)
{
    s.roiCount[1] = 6;
    s.roiType[1][5] = type;
    s.shapeType[1][5] = CammerSingleton::ShapeRect;
    s.rect[1][5].rect = QRect(5, 5, 40, 40);
    s.param1[1][5] = p1, s.param2[1][5] = p2, s.param3[1][5] = p3;
}

QString header() { return gaLanStr[73][1].arg(1).arg(QStringLiteral("Mold")); }

// The editor opened for area setting over five defect ROIs of camera 1 (the running set first
// changed by `before`), the editing set changed by `edit`, and the save answered yes.
class SavedEdit : public EditorTest {
protected:
    void saveEdited(const std::function<void(CammerSingleton&)>& before,
                    const std::function<void(CammerSingleton&)>& edit, mmtest::ModalAnswer& yes)
    {
        buildEditor();
        ASSERT_TRUE(win->openParamDatabase());
        fiveRois(*sets[0][0]);
        if (before)
            before(*sets[0][0]);
        win->resultState = 3;
        editor->Reset(false);
        edit(*sets[0][1]);
        editor->SlotSaveData();
        EXPECT_EQ(yes.answered(), 1);
    }
    // The editor opened for area setting over five defect ROIs PARAM.db holds, a sixth drawn.
    void openWithASixthDrawn()
    {
        buildEditor();
        ASSERT_TRUE(win->openParamDatabase());
        fiveRois(*sets[0][0]);
        ASSERT_TRUE(sets[0][0]->SaveDatatoFile());
        win->resultState = 3;
        editor->Reset(false);
        addSixth(*sets[0][1], 0, 7, 8, 9);
    }
};

struct SaveCase {
    const char* name;
    std::function<void(CammerSingleton&)> edit;
    std::function<QStringList()> lines;
};

class SaveLines : public SavedEdit, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveLines, OneLinePerAddedDeletedOrChangedRoi)
{
    const SaveCase& c = GetParam();
    mmtest::ModalAnswer yes(1);
    saveEdited(nullptr, c.edit, yes);
    const QStringList expected = c.lines();
    EXPECT_EQ(yes.text(), gaLanStr[72][1]);
    EXPECT_EQ(ofKind(QStringLiteral("set")), expected) << c.name;
    EXPECT_TRUE(sameStoredContent(*sets[0][0], *sets[0][1]));
    QSqlQuery q(win->paramQuery);
    ASSERT_TRUE(q.exec(QStringLiteral("select value from cammer0 where name='detect1'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString().section(QLatin1Char(' '), 0, 0).toInt(), sets[0][1]->roiCount[1]);
    EXPECT_EQ(editor->retrainCamera[0], false);  // re-trained and cleared
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveLines,
    ::testing::Values(
        SaveCase{"last of five deleted", [](CammerSingleton& s) { s.roiCount[1] = 4; },
                 [] { return QStringList{header() + gaLanStr[81][1].arg(gaLanStr[74][1]).arg(5).arg(gaLanStr[25][1])}; }},
        SaveCase{"sixth added", [](CammerSingleton& s) { addSixth(s, 0, 7, 8, 9); },
                 [] {
                     // sensitivity 7, filter size (param3) 9, alarm area (param2) 8
                     return QStringList{header() + gaLanStr[80][1].arg(gaLanStr[74][1]).arg(6).arg(
                                                      gaLanStr[78][1].arg(7).arg(9).arg(8))};
                 }},
        SaveCase{"ring radius", [](CammerSingleton& s) { s.circle[1][0].radius = 90; },
                 [] {
                     return QStringList{header() + gaLanStr[99][1].arg(gaLanStr[75][1]).arg(1).arg(
                                                      gaLanStr[84][1], gaLanStr[97][1].arg(QString(), QString(), QString()),
                                                      gaLanStr[98][1])};
                 }},
        SaveCase{"sensitivity", [](CammerSingleton& s) { s.param1[1][2] = 55; },
                 [] {
                     return QStringList{header() + gaLanStr[99][1].arg(gaLanStr[74][1]).arg(3).arg(
                                                      gaLanStr[84][1],
                                                      gaLanStr[97][1].arg(gaLanStr[94][1].arg(12).arg(55), QString(), QString()),
                                                      QString())};
                 }},
        SaveCase{"type change alone", [](CammerSingleton& s) { s.roiType[1][3] = 2; }, [] { return QStringList(); }},
        // A spot ROI's grey band 0..50 as its panel sets it: the minimum in the low byte.
        SaveCase{"spot band added", [](CammerSingleton& s) { addSixth(s, 1, 80, 500, 50 << 8); },
                 [] {
                     return QStringList{header() + gaLanStr[80][1].arg(gaLanStr[74][1]).arg(6).arg(
                                                      gaLanStr[77][1].arg(0).arg(50).arg(80).arg(500))};
                 }}),
    [](const ::testing::TestParamInfo<SaveCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(EditorTest, ASpotBandIsLoggedAsItsPanelAndLabelShowIt)
{
    buildEditor();
    ASSERT_TRUE(win->openParamDatabase());
    fiveRois(*sets[0][0]);
    sets[0][0]->roiType[1][4] = 1;
    sets[0][0]->param3[1][4] = 50 << 8;  // grey 0..50
    win->resultState = 3;
    editor->Reset(false);
    sets[0][1]->param3[1][4] = (40 << 8) | 10;  // grey 10..40
    mmtest::ModalAnswer yes(1);
    editor->SlotSaveData();
    const QString detail = gaLanStr[89][1].arg(gaLanStr[85][1].arg(0).arg(10), gaLanStr[86][1].arg(50).arg(40),
                                               QString(), QString());
    EXPECT_EQ(ofKind(QStringLiteral("set")),
              QStringList{header() + gaLanStr[99][1].arg(gaLanStr[74][1]).arg(5).arg(gaLanStr[84][1], detail, QString())});
}

// Every line that carries values names each stored value under its own caption: an added ROI's
// line and a changed ROI's line give the same parameter the same name (a defect ROI: sensitivity
// param1, alarm area param2, filter size param3, as its panel edits them; a spot ROI: grey band
// in param3, areas in param1 and param2; a position ROI: accuracy param1, least match param2,
// search speed param3). Values are all different, so a swap shows.
struct ValueCase {
    const char* name;
    std::function<void(CammerSingleton&)> before;  // the running set, on top of five defect ROIs
    std::function<void(CammerSingleton&)> edit;
    QStringList shown;  // caption and value, each as the English line has it
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoggedValues : public SavedEdit, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(LoggedValues, EachValueStandsUnderItsOwnCaption)
{
    const ValueCase& c = GetParam();
    mmtest::ModalAnswer yes(1);
    saveEdited(c.before, c.edit, yes);
    const QStringList lines = ofKind(QStringLiteral("set"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    for (const QString& s : c.shown)
        EXPECT_TRUE(lines[0].contains(QRegularExpression(QRegularExpression::escape(s) + QStringLiteral("(?!\\d)"))))
            << "\"" << s.toStdString() << "\" missing from: " << lines[0].toStdString();
}

void setRoi(CammerSingleton& s, int j, int type, int p1, int p2, int p3)
{
    s.roiType[1][j] = type;
    s.param1[1][j] = p1, s.param2[1][j] = p2, s.param3[1][j] = p3;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, LoggedValues,
    ::testing::Values(
        ValueCase{"defect_added", nullptr, [](CammerSingleton& s) { addSixth(s, 0, 41, 142, 7); },
                  {"the sensitivity is 41", "the filter size is 7", "the alarm area is 142"}},
        ValueCase{"spot_added", nullptr, [](CammerSingleton& s) { addSixth(s, 1, 61, 962, (200 << 8) | 20); },
                  {"the minimum gradation is 20", "the maximum gradation is 200", "the minimum area is 61",
                   "the maximum area is 962"}},
        ValueCase{"position_added", nullptr, [](CammerSingleton& s) { addSixth(s, 3, 5, 66, 3); },
                  {"the search speed is 3", "the positioning accuracy is 5", "the least match is 66"}},
        ValueCase{"defect_changed", [](CammerSingleton& s) { setRoi(s, 2, 0, 12, 20, 30); },
                  [](CammerSingleton& s) { setRoi(s, 2, 0, 41, 142, 7); },
                  {"Changing the sensitivity  from 12 to 41", "Changing the area  from 20 to 142",
                   "Changing the minimun size from 30 to 7"}},
        ValueCase{"spot_changed", [](CammerSingleton& s) { setRoi(s, 3, 1, 61, 962, (200 << 8) | 20); },
                  [](CammerSingleton& s) { setRoi(s, 3, 1, 62, 963, (201 << 8) | 21); },
                  {"Changing the minimum gradation from 20 to 21", "Changing the maximum gradation from 200 to 201",
                   "Changing the minimum area from 61 to 62", "Changing the maximum area from 962 to 963"}},
        ValueCase{"position_changed", [](CammerSingleton& s) { setRoi(s, 3, 3, 5, 66, 3); },
                  [](CammerSingleton& s) { setRoi(s, 3, 3, 6, 67, 4); },
                  {"Changing the positioning accuracy from 5 to 6", "Changing the least match from 66 to 67",
                   "Changing the search speed from 3 to 4"}}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// A save that PARAM.db does not take (a full disk) changes nothing the appliance runs on: the
// running set, the view and PARAM.db stay as they were, no row claims the edit, the operator is
// told, and the edit waits in the editor; once there is room the same save stores it.
TEST_F(SavedEdit, AFullDiskKeepsTheRunningSetAndTheEditAndWritesNoRow)
{
    ASSERT_NO_FATAL_FAILURE(openWithASixthDrawn());
    const QByteArray stored = mmtest::readFile(QStringLiteral("PARAM.db"));
    {
        mmtest::ModalAnswer answers(1, 2);
        {
            mmtest::FileSizeLimit full(0);
            editor->SlotSaveData();
        }
        EXPECT_EQ(answers.texts(), (QStringList{gaLanStr[72][1], gaLanStr[SaveFailureRow::kRoisNotSaved][1].arg(1)}));
    }
    EXPECT_EQ(sets[0][0]->roiCount[1], 5) << "the running set took an edit PARAM.db does not hold";
    EXPECT_EQ(sets[0][1]->roiCount[1], 6) << "the edit is lost";
    EXPECT_TRUE(ofKind(QStringLiteral("set")).isEmpty());
    EXPECT_EQ(mmtest::readFile(QStringLiteral("PARAM.db")), stored);

    mmtest::ModalAnswer yes(1);
    editor->SlotSaveData();
    EXPECT_EQ(yes.texts(), QStringList{gaLanStr[72][1]});
    EXPECT_EQ(sets[0][0]->roiCount[1], 6);
    EXPECT_EQ(ofKind(QStringLiteral("set")).size(), 1);
    QSqlQuery q(win->paramQuery);
    ASSERT_TRUE(q.exec(QStringLiteral("select value from cammer0 where name='detect1'")) && q.next());
    EXPECT_EQ(q.value(0).toString().section(QLatin1Char(' '), 0, 0).toInt(), 6);
}

// "End Set" whose save PARAM.db does not take leaves the editor open on its page with the edit, as
// the message says: closed, the next opening would start from the stored set and the edit be
// gone. With room, the next "End Set" stores it and closes the editor.
TEST_F(SavedEdit, EndSetWhoseSaveFailedKeepsTheEditorOpenWithTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(openWithASixthDrawn());
    ASSERT_EQ(gSource, 0);
    {
        mmtest::ModalAnswer answers(1, 2);
        mmtest::FileSizeLimit full(0);
        editor->SlotReturn();
        EXPECT_EQ(answers.answered(), 2);
    }
    EXPECT_FALSE(editor->isHidden()) << "the editor closed over an edit that was not stored";
    EXPECT_EQ(gSource, 0);
    EXPECT_EQ(sets[0][0]->roiCount[1], 5);
    EXPECT_EQ(sets[0][1]->roiCount[1], 6) << "the edit is lost";
    EXPECT_TRUE(ofKind(QStringLiteral("set")).isEmpty());

    mmtest::ModalAnswer yes(1);
    editor->SlotReturn();
    EXPECT_EQ(yes.texts(), QStringList{gaLanStr[72][1]});
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(sets[0][0]->roiCount[1], 6);
    EXPECT_EQ(ofKind(QStringLiteral("set")).size(), 1);
}

// An NG action (the skip input, "Don't Detect" for all cameras, a re-check, Add As Temp) saves
// first and closes the editor whatever the save did. An edit PARAM.db did not take is still there
// at the next opening, as the message said, and is stored by the next save; "no" to that save
// leaves it, and the opening after starts from what is stored.
TEST_F(SavedEdit, AnEditAnNgActionCouldNotStoreIsThereAtTheNextOpening)
{
    ASSERT_NO_FATAL_FAILURE(openWithASixthDrawn());
    const auto ngActionOnAFullDisk = [&] {
        mmtest::ModalAnswer answers(1, 2);
        mmtest::FileSizeLimit full(0);
        editor->notCheckcur();
        EXPECT_EQ(answers.answered(), 2);
        EXPECT_EQ(gSource, -1);
    };
    const auto closeAndOpen = [&] {
        editor->hide();
        editor->Reset(false);
    };
    for (const bool storeIt : {false, true}) {
        SCOPED_TRACE(storeIt ? "stored at the next save" : "left by no");
        ngActionOnAFullDisk();
        closeAndOpen();
        EXPECT_EQ(sets[0][0]->roiCount[1], 5);
        EXPECT_EQ(sets[0][1]->roiCount[1], 6) << "the opening after the NG action dropped the edit that was kept";
        {
            mmtest::ModalAnswer answer(storeIt ? 1 : 0);
            editor->SlotSaveData();
            EXPECT_EQ(answer.answered(), 1);
        }
        EXPECT_EQ(sets[0][0]->roiCount[1], storeIt ? 6 : 5);
        EXPECT_EQ(ofKind(QStringLiteral("set")).size(), storeIt ? 1 : 0);
        closeAndOpen();
        EXPECT_EQ(sets[0][1]->roiCount[1], sets[0][0]->roiCount[1]) << "the next opening starts from what is stored";
        addSixth(*sets[0][1], 0, 7, 8, 9);  // drawn again for the second round
    }
}

TEST_F(EditorTest, NoKeepsTheEditsInTheEditingSet)
{
    buildEditor();
    fiveRois(*sets[0][0]);
    win->resultState = 3;
    editor->Reset(false);
    sets[0][1]->roiCount[1] = 3;
    editor->retrainCamera[1] = true;
    mmtest::ModalAnswer no(0);
    editor->SlotSaveData();
    EXPECT_EQ(no.answered(), 1);
    EXPECT_EQ(sets[0][0]->roiCount[1], 5);
    EXPECT_EQ(sets[0][1]->roiCount[1], 3);
    EXPECT_TRUE(ofKind(QStringLiteral("set")).isEmpty());
    EXPECT_FALSE(editor->retrainCamera[1]);  // re-training runs after "no" as well
}

TEST_F(EditorTest, NothingEditedAsksNothingEvenAfterATapSelectedAnRoi)
{
    buildEditor();
    fiveRois(*sets[0][0]);
    win->resultState = 3;
    editor->Reset(false);
    // A tap selects ROI 2: selection state is no stored content.
    sets[0][1]->setSelectRoi(2);
    sets[0][1]->rect[1][2].SetSelected(true);
    // Slots beyond the count hold leftovers.
    sets[0][1]->param1[1][50] = 99;
    sets[0][1]->polygon[1][60].count = 12;
    mmtest::ModalAnswer any(1);
    editor->SlotSaveData();
    EXPECT_EQ(any.answered(), 0);
    EXPECT_TRUE(win->records.isEmpty());
}

}  // namespace
