// The ROI editor of the real appliance by touch (xdotool on its X screen): the side menu's area
// button opens the editor; a rectangle and a ring drawn by finger drags and saved with
// "End Set" reach PARAM.db where the finger was, and the operation log gets a line for each.
// The machine keeps cycling meanwhile: an NG that latches while the editor is open, or while its
// save question waits for the answer, leaves what the operator drew for the save.
#include "cyclefixture.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QImage>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Where the finger goes on the 1920 x 1080 screen.
constexpr QPoint kCameraView{400, 400};   // brings the side menu
constexpr QPoint kAreaButton{1800, 480};  // the side menu's area settings: the ROI editor
constexpr QPoint kEndSet{1790, 267};      // the editor's buttons on its template page
constexpr QPoint kRectangleTool{1790, 345};
constexpr QPoint kRingTool{1790, 422};
constexpr QPoint kReCheck{1790, 1011};    // "Re-detected", at the column's foot on the NG page

// A finger pressed at `from`, moved in ten steps to `to` and lifted there.
bool drag(const mmtest::Appliance& app, QPoint from, QPoint to)
{
    return app.drag(from.x(), from.y(), to.x(), to.y());
}

// ---- what the screen shows ----

bool near(const QImage& s, QPoint p, QRgb colour, int tolerance = 24)
{
    if (!s.valid(p))
        return false;
    const QRgb c = s.pixel(p);
    return std::abs(qRed(c) - qRed(colour)) <= tolerance && std::abs(qGreen(c) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(c) - qBlue(colour)) <= tolerance;
}

// The editor's column is up: its white source choice under the show/hide button.
bool editorShown(const QImage& s) { return near(s, {1850, 140}, qRgb(240, 240, 240), 30); }
// Its NG page: the red "Re-detected" at the column's foot.
bool ngPageShown(const QImage& s) { return near(s, {1700, 1040}, qRgb(255, 0, 0), 40); }

// Waits until the screen shows what `shows` looks for; the last picture is kept in the program
// folder under `name` (for the failure message).
bool waitForScreen(const mmtest::Appliance& app, const char* name, const std::function<bool(const QImage&)>& shows,
                   int timeoutMs = 15000)
{
    const QString path = app.path(QStringLiteral("screen-%1.png").arg(QLatin1String(name)));
    return mmtest::waitUntil([&] { return app.screenshot(path) && shows(QImage(path)); }, timeoutMs);
}

// Taps button n of the box on the screen where it stands (a message's Confirm, the question's yes).
bool tapBox(const mmtest::Appliance& app, int n = 0)
{
    return mmtest::tapBoxButton(app, app.path(QStringLiteral("screen-box.png")), n);
}

// The rows "ROI1-<n>" of the mould detection in PARAM.db, name and value.
QList<QStringList> mouldRois(const mmtest::Appliance& app)
{
    return app.sql(QStringLiteral("PARAM.db"),
                   QStringLiteral("select name, value from cammer0 where name like 'ROI1-%' order by name"));
}

// The last four fields of a rectangle's row: its corners in screen coordinates.
QStringList corners(const QStringList& row)
{
    const QStringList f = row.value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return f.mid(f.size() - 4);
}

TEST(RoiEditE2E, ARectangleAndARingDrawnByFingerAreSavedWhereTheFingerWas)
{
    mmtest::Appliance app;
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.tap(kCameraView.x(), kCameraView.y()));
    ASSERT_TRUE(app.tap(kAreaButton.x(), kAreaButton.y()));
    ASSERT_TRUE(waitForScreen(app, "editor", editorShown)) << "the editor did not open";
    ASSERT_TRUE(app.tap(kRectangleTool.x(), kRectangleTool.y()));
    ASSERT_TRUE(drag(app, {700, 400}, {1000, 600}));
    ASSERT_TRUE(app.tap(kRingTool.x(), kRingTool.y()));
    ASSERT_TRUE(drag(app, {1300, 500}, {1420, 560}));
    ASSERT_TRUE(app.tap(kEndSet.x(), kEndSet.y()));
    // The shipped folder has no template: the editor says so before it asks.
    ASSERT_TRUE(waitForScreen(app, "notemplate", mmtest::messageShown)) << "no word of the missing template";
    ASSERT_TRUE(tapBox(app));
    ASSERT_TRUE(waitForScreen(app, "question", mmtest::questionShown)) << "no save question";
    ASSERT_TRUE(tapBox(app, 0));

    // The mould detection (product detection is off): its rows "ROI1-<n>", the fifth field the
    // shape kind (1 rectangle, 4 ring), the last four of a rectangle its corners; the camera's
    // image fills the 1920 x 1080 screen unzoomed, so image and screen pixels agree.
    QList<QStringList> rows;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        rows = mouldRois(app);
        return rows.size() == 2;
    }, 10000)) << rows.size();
    const QStringList rect = rows[0].value(1).split(QLatin1Char(' '));
    const QStringList ring = rows[1].value(1).split(QLatin1Char(' '));
    EXPECT_EQ(rows[0].value(0), QStringLiteral("ROI1-0"));
    EXPECT_EQ(rect.value(4), QStringLiteral("1")) << rows[0].value(1).toStdString();
    EXPECT_EQ(corners(rows[0]), QStringList({"700", "400", "1000", "600"})) << rows[0].value(1).toStdString();
    EXPECT_EQ(ring.value(4), QStringLiteral("4")) << rows[1].value(1).toStdString();
    EXPECT_EQ(app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select value from cammer0 where name = 'detect1'")).value(0).value(0).section(QLatin1Char(' '), 0, 0),
              QStringLiteral("2"))
        << "the detection counts two ROIs";
    const QList<QStringList> added =
        app.sql(QStringLiteral("RECORD.db"), QStringLiteral("select remarks from RECORD where recordtype='set'"));
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added[0].value(0).contains(QStringLiteral("矩形"))) << added[0].value(0).toStdString();
}

// When the mould NG latches while the operator teaches: with the editor open on the template
// page, or while the editor's save question ("End Set") waits for his answer.
enum class LatchDuring { Editing, SaveQuestion };
void PrintTo(LatchDuring d, std::ostream* os) { *os << (d == LatchDuring::Editing ? "editing" : "save question"); }

class RoiEditWhileCycling : public testing::TestWithParam<LatchDuring> {};

TEST_P(RoiEditWhileCycling, AnNgThatLatchesKeepsTheDrawnRoiForTheSave)
{
    const bool duringQuestion = GetParam() == LatchDuring::SaveQuestion;
    mmtest::Appliance app;
    bool ok = false;
    // The mould detection only, with its template and one ROI; frame 1 leaves a part in it.
    const int inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_EQ(mouldRois(app).size(), 1);

    ASSERT_TRUE(app.tap(kCameraView.x(), kCameraView.y()));
    ASSERT_TRUE(app.tap(kAreaButton.x(), kAreaButton.y()));
    ASSERT_TRUE(waitForScreen(app, "editor", editorShown)) << "the editor did not open";
    ASSERT_TRUE(app.tap(kRectangleTool.x(), kRectangleTool.y()));
    ASSERT_TRUE(drag(app, {1150, 100}, {1450, 300}));
    if (duringQuestion) {
        ASSERT_TRUE(app.tap(kEndSet.x(), kEndSet.y()));
        ASSERT_TRUE(waitForScreen(app, "question", mmtest::questionShown)) << "no save question";
    }

    // A part left in the mould; the machine signals the mould stage: the NG latches with the
    // mould cut and the alarm, and the editor turns to its NG page.
    ASSERT_TRUE(app.selectFrame(1, 0));
    const double t0 = cyclee2e::boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        for (const cyclee2e::Word& w : cyclee2e::outputWords(app))
            if (w.t >= t0 && ((w.word ^ inverted) & 0b101) == 0b101)
                return true;
        return false;
    }, 15000)) << "no latched NG at the board";
    ASSERT_TRUE(waitForScreen(app, "ngpage", ngPageShown)) << "the editor did not turn to its NG page";

    if (!duringQuestion) {
        // "Re-detected" saves the edited set-up first: it asks.
        ASSERT_TRUE(app.tap(kReCheck.x(), kReCheck.y()));
        ASSERT_TRUE(waitForScreen(app, "question", mmtest::questionShown))
            << "no save question after \"Re-detected\": the drawn ROI was no longer in the editor";
    } else {
        ASSERT_TRUE(waitForScreen(app, "stillasking", mmtest::questionShown)) << "the save question went away";
    }
    ASSERT_TRUE(tapBox(app, 0));

    // PARAM.db holds the fixture's ROI and the one drawn, where the finger drew it.
    QList<QStringList> rows;
    const bool saved = mmtest::waitUntil([&] {
        rows = mouldRois(app);
        return rows.size() == 2;
    }, 10000);
    ASSERT_TRUE(saved) << "ROIs of the mould detection in PARAM.db: " << rows.size();
    EXPECT_EQ(rows[1].value(0), QStringLiteral("ROI1-1"));
    EXPECT_EQ(corners(rows[1]), QStringList({"1150", "100", "1450", "300"})) << rows[1].value(1).toStdString();
    mmtest::Appliance::Record added;
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("添加.*区域2")), 5000, &added));
    EXPECT_EQ(added.type, QStringLiteral("set"));
}

INSTANTIATE_TEST_SUITE_P(Latch, RoiEditWhileCycling, testing::Values(LatchDuring::Editing, LatchDuring::SaveQuestion),
                         [](const testing::TestParamInfo<LatchDuring>& info) {
                             return std::string(info.param == LatchDuring::Editing ? "WhileEditing" : "WhileTheSaveQuestionIsOpen");
                         });

// The editor as it opens for area setting in each language, an ROI touched and fine tuning
// shown: pictures into the gallery (<build>/gallery/appliance-<language>-editor.png) for looking
// at the named sync buttons and the move-mode button beside the column; that button takes a
// press: its face changes from "Hide Set" to "All Move".
class RoiEditScreens : public testing::TestWithParam<int> {};
const char* const kTags[4] = {"zh", "en", "tw", "ja"};

TEST_P(RoiEditScreens, TheOpenedEditorNamesItsButtonsAndKeepsThemWithinReach)
{
    const int language = GetParam();
    mmtest::Appliance app;
    bool ok = false;
    const int savedLan = gLan;
    cyclee2e::prepare(app, [language](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
        gLan = language;  // stored with the system parameters
    }, &ok);
    gLan = savedLan;
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.tap(kCameraView.x(), kCameraView.y()));
    ASSERT_TRUE(app.tap(kAreaButton.x(), kAreaButton.y()));
    ASSERT_TRUE(waitForScreen(app, "editor", editorShown)) << "the editor did not open";

    // The fixture's ROI touched: its panel and the bottom row; "Fine tuning" brings the move
    // buttons and the move-mode button.
    constexpr QPoint kRoi{900, 420}, kFineTuning{970, 1037}, kMoveMode{1585, 967};
    const QRect moveMode(kMoveMode - QPoint(65, 25), kMoveMode + QPoint(65, 25));
    ASSERT_TRUE(app.tap(kRoi.x(), kRoi.y()));
    ASSERT_TRUE(app.tap(kFineTuning.x(), kFineTuning.y()));
    QImage before;
    ASSERT_TRUE(waitForScreen(app, "finetuning", [&](const QImage& s) {
        before = s.copy(moveMode);
        return !near(s, kMoveMode, s.pixel(kMoveMode + QPoint(0, 200)), 0);  // a button stands there
    }));
    const QString picture = mmtest::galleryDir() + QStringLiteral("/appliance-%1-editor.png").arg(QLatin1String(kTags[language]));
    ASSERT_TRUE(app.screenshot(picture));
    std::printf("screen: %s\n", qPrintable(picture));

    ASSERT_TRUE(app.tap(kMoveMode.x(), kMoveMode.y()));
    EXPECT_TRUE(waitForScreen(app, "allmove", [&](const QImage& s) { return s.copy(moveMode) != before; }))
        << "the move-mode button did not take the press";
}

INSTANTIATE_TEST_SUITE_P(Languages, RoiEditScreens, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) { return std::string(kTags[info.param]); });

} // namespace
