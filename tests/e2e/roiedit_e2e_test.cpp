// The ROI editor of the real appliance by touch (xdotool on its X screen): the side menu's area
// button opens the editor; a rectangle and a ring drawn by finger drags and saved with
// "End Set" reach PARAM.db where the finger was, and the operation log gets a line for each.
// The machine keeps cycling meanwhile: an NG that latches while the editor is open, or while its
// save question waits for the answer, leaves what the operator drew for the save. With two
// cameras and the shipped set-up standing in for a damaged PARAM.db, a save of one camera's areas
// ends the stand-in for that camera only.
#include "cyclefixture.h"

#include "core/globals.h"
#include "core/judgementrows.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <array>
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

// The corners kept of a rectangle dragged between two screen points (left, top, right, bottom) on
// the view shown alone beside the editor's column at the right edge.
QStringList besideColumn(const std::array<int, 4>& dragged)
{
    return {QString::number(mmtest::keptBesideColumn(dragged[0])), QString::number(dragged[1]),
            QString::number(mmtest::keptBesideColumn(dragged[2])), QString::number(dragged[3])};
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
    // shape kind (1 rectangle, 4 ring), the last four of a rectangle its corners, in points of the
    // whole screen (the view stands beside the column).
    QList<QStringList> rows;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        rows = mouldRois(app);
        return rows.size() == 2;
    }, 10000)) << rows.size();
    const QStringList rect = rows[0].value(1).split(QLatin1Char(' '));
    const QStringList ring = rows[1].value(1).split(QLatin1Char(' '));
    EXPECT_EQ(rows[0].value(0), QStringLiteral("ROI1-0"));
    EXPECT_EQ(rect.value(4), QStringLiteral("1")) << rows[0].value(1).toStdString();
    EXPECT_EQ(corners(rows[0]), besideColumn({700, 400, 1000, 600})) << rows[0].value(1).toStdString();
    EXPECT_EQ(ring.value(4), QStringLiteral("4")) << rows[1].value(1).toStdString();
    EXPECT_EQ(app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select value from cammer0 where name = 'detect1'")).value(0).value(0).section(QLatin1Char(' '), 0, 0),
              QStringLiteral("2"))
        << "the detection counts two ROIs";
    // The operation log's rows come from its writer thread, after the set-up is saved.
    QList<QStringList> added;
    mmtest::waitUntil([&] {
        added = app.sql(QStringLiteral("RECORD.db"), QStringLiteral("select remarks from RECORD where recordtype='set'"));
        return added.size() >= 2;
    }, 10000);
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added[0].value(0).contains(QStringLiteral("矩形"))) << added[0].value(0).toStdString();
}

// ---- the shipped set-up standing in, with two cameras ----

// The factory copy of this folder (paraGroup/default/PARAM.db) made of the fixture's PARAM.db with
// no area of any camera, as the factory ships it: the system parameters stay the fixture's (the
// mould detection alone), so that the cycle reads as in the other cases. False when it could not
// be written.
bool shipWithoutAreas(const mmtest::Appliance& app)
{
    const QString shipped = app.path(QStringLiteral("paraGroup/default/PARAM.db"));
    if (!QFile::remove(shipped) || !QFile::copy(app.path(QStringLiteral("PARAM.db")), shipped))
        return false;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("roiEditShipped"));
        db.setDatabaseName(shipped);
        ok = db.open();
        QSqlQuery q(db);
        for (int c = 0; c < 8 && ok; ++c)
            ok = q.exec(QStringLiteral("delete from cammer%1 where name like 'ROI%'").arg(c))
                && q.exec(QStringLiteral("update cammer%1 set value='0 0 0 0 0 0 0 0 0' where name like 'detect%'").arg(c));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("roiEditShipped"));
    return ok;
}

// One cycle of the mould detection on the frames shown: the output words (active outputs) from
// the trigger on, until a release or half a second after the alarm, or 8 s. Whether mould
// closing was released after the cut, and whether the alarm came.
struct CycleSeen {
    bool released = false, alarm = false;
    QString words;
};
CycleSeen mouldCycle(mmtest::Appliance& app, int inverted)
{
    CycleSeen seen;
    const double t0 = cyclee2e::boardNow(app);
    if (!app.triggerInput(0, 300))
        return seen;
    QElapsedTimer since;
    since.start();
    double alarmAt = -1;
    do {
        seen = CycleSeen();
        bool cut = false;
        for (cyclee2e::Word w : cyclee2e::outputWords(app)) {
            if (w.t < t0)
                continue;
            w.word ^= inverted;
            seen.words += QStringLiteral(" [+%1 0x%2]").arg(w.t - t0, 0, 'f', 3).arg(w.word, 3, 16, QLatin1Char('0'));
            seen.released = seen.released || (cut && !(w.word & 1));
            cut = cut || (w.word & 1);
            if (cut && (w.word & 4) && alarmAt < 0)
                alarmAt = w.t;
            seen.alarm = seen.alarm || (cut && (w.word & 4));
        }
        if (seen.released || (alarmAt >= 0 && cyclee2e::boardNow(app) - alarmAt > 0.5))
            break;
        QThread::msleep(50);
    } while (since.elapsed() < 8000);
    return seen;
}

// After "End Set": a message before the question (a detection without a template) is confirmed,
// then the save question answered YES, each tapped where its box stands.
bool answerTheSaveQuestion(const mmtest::Appliance& app, const char* name)
{
    const auto anyBox = [](const QImage& s) { return mmtest::questionShown(s) || mmtest::messageShown(s); };
    if (!waitForScreen(app, name, anyBox))
        return false;
    const QString path = app.path(QStringLiteral("screen-%1.png").arg(QLatin1String(name)));
    if (mmtest::messageShown(QImage(path))
        && !(tapBox(app) && waitForScreen(app, name, mmtest::questionShown)))
        return false;
    return tapBox(app, 0);
}

// In the editor of the camera shown alone: a rectangle over the spot where the part is left (the
// fixture's area), saved with "End Set" and YES. False when the editor or its question did not come.
bool drawAndSaveTheMouldArea(const mmtest::Appliance& app, const char* name)
{
    const QRect r = cyclee2e::roiInImage();
    // The camera's 640 x 480 image fills the view beside the column, 1670 x 1080: 1670 / 640
    // screen pixels across, 2.25 down.
    const double across = 1670.0 / 640;
    const QPoint from(int(across * r.left()), int(2.25 * r.top())), to(int(across * r.right()), int(2.25 * r.bottom()));
    // With more than one camera the column has the camera choice above its buttons: one row lower.
    const QPoint lower(0, 72);
    return app.tap(kAreaButton.x(), kAreaButton.y()) && waitForScreen(app, name, editorShown)
        && app.tap((kRectangleTool + lower).x(), (kRectangleTool + lower).y()) && drag(app, from, to)
        && app.tap((kEndSet + lower).x(), (kEndSet + lower).y()) && answerTheSaveQuestion(app, name);
}

// The rows "Camera <c> Mold not judged: ..." (shipped language) after row number `after`.
int notJudgedRows(const mmtest::Appliance& app, int camera, int after)
{
    const QString head = mmtest::uiText(judgementrows::kRowNotJudged, 0).arg(camera).arg(mmtest::uiText(264, 0)).section('%', 0, 0);
    int n = 0;
    const QList<mmtest::Appliance::Record> rows = app.records();
    for (int i = after; i < rows.size(); ++i)
        n += rows[i].remarks.startsWith(head) ? 1 : 0;
    return n;
}

// Two cameras, the mould detection alone, 0.3 s after input 0: the fixture's set-up.
int mouldAlone(mmtest::Appliance& app, bool* ok)
{
    return cyclee2e::prepareCameras(app, 2, [](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
    }, ok);
}

// A start whose box waits for the operator: its button tapped, once the program is on the screen,
// until the start goes on.
bool startPastItsBox(mmtest::Appliance& app)
{
    app.options.waitReady = false;
    // Once the start has gone on to its list of what is not judged, the box up is that list's,
    // which the case reads: no more taps then.
    const auto listed = [&] {
        for (const mmtest::Appliance::LogLine& l : app.logLines())
            if (l.text.contains(QLatin1String("start-up: ")))
                return true;
        return false;
    };
    return app.start() && app.waitForLog(QRegularExpression(QStringLiteral("\\* application ")), 60000)
        && mmtest::waitUntil([&] {
               if (!listed())
                   tapBox(app);
               return app.waitReady(1000);
           }, 60000);
}

TEST(RoiEditE2E, ASaveOfOneCameraEndsTheShippedStandInForThatCameraOnly)
{
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = mouldAlone(app, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(shipWithoutAreas(app));
    // PARAM.db damaged, no parameter group: the shipped set-up is laid and stands in for both
    // cameras (the box at start-up is confirmed until the start goes on).
    {
        QFile f(app.path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(4096));
    }
    ASSERT_TRUE(startPastItsBox(app)) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    // The start-up's list of what is not judged (both cameras) is confirmed.
    ASSERT_TRUE(waitForScreen(app, "notjudged", mmtest::messageShown)) << "no word of what is not judged";
    ASSERT_TRUE(mmtest::confirmMessageBox(app, app.path(QStringLiteral("screen-box.png"))));

    // Camera 1 taken alone from the two side by side; its mould area drawn and saved.
    ASSERT_TRUE(app.tap(kCameraView.x(), kCameraView.y()));
    ASSERT_TRUE(waitForScreen(app, "sidemenu", mmtest::sideMenuShown));
    ASSERT_TRUE(drawAndSaveTheMouldArea(app, "camera1")) << "the editor of camera 1 did not save";
    ASSERT_TRUE(mmtest::waitUntil([&] {
        return app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select name from cammer0 where name like 'ROI1-%'")).size() == 1;
    }, 10000)) << "camera 1's area is not in PARAM.db";
    // What the next start takes up: the stand-in has ended for camera 1's mould detection alone
    // (bit 8 * camera + detection, in hex).
    EXPECT_TRUE(mmtest::waitUntil([&] {
        return QString::fromUtf8(mmtest::readFile(app.path(QStringLiteral("PARAM.db.standin")))).split('\n').value(2) == QLatin1String("2");
    }, 5000)) << mmtest::readFile(app.path(QStringLiteral("PARAM.db.standin"))).toStdString();

    // A part left in camera 2's view, which has no area: its detection is still not judged, the
    // mould stays closed to it; camera 1, judged on its saved area, has no such row.
    ASSERT_TRUE(app.selectFrame(0, 0));
    ASSERT_TRUE(app.selectFrame(1, 1));
    const int before = app.records().size();
    const CycleSeen seen = mouldCycle(app, inverted);
    std::printf("camera 1 saved, a part left in camera 2's view:%s\n", seen.words.toStdString().c_str());
    EXPECT_FALSE(seen.released) << "a release on camera 2's shipped set-up:" << seen.words.toStdString();
    EXPECT_TRUE(seen.alarm) << "no NG:" << seen.words.toStdString();
    const QString standIn = mmtest::uiText(judgementrows::kRowNotJudged, 0)
                                .arg(2)
                                .arg(mmtest::uiText(264, 0), mmtest::uiText(judgementrows::kRowShippedStandsIn, 0).section('%', 0, 0));
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(standIn)), 5000))
        << standIn.toStdString();
    EXPECT_EQ(notJudgedRows(app, 1, before), 0) << "camera 1 is still not judged after its save";
}

// The editor's save writes the proof of the rows it saves; the next start reads it back and judges
// on them; a row changed behind the appliance's back after the save is not judged.
TEST(RoiEditE2E, WhatTheEditorSavedIsWhatTheNextStartJudges)
{
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = mouldAlone(app, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString proofBefore = app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select value from setupproof where name='cammer0/detect1'")).value(0).value(0);

    // A second area over the spot, drawn and saved on camera 1.
    ASSERT_TRUE(app.tap(kCameraView.x(), kCameraView.y()));
    ASSERT_TRUE(waitForScreen(app, "sidemenu", mmtest::sideMenuShown));
    ASSERT_TRUE(drawAndSaveTheMouldArea(app, "proof")) << "the editor did not save";
    QString proof;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        proof = app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select value from setupproof where name='cammer0/detect1'")).value(0).value(0);
        return app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select name from cammer0 where name like 'ROI1-%'")).size() == 2 && proof != proofBefore;
    }, 10000)) << "the save and its proof: " << proof.toStdString();
    EXPECT_TRUE(proof.endsWith(QLatin1String(" 1920 1080"))) << proof.toStdString();

    // The next start reads the proof back: the clean mould is judged OK. (A part left now would
    // latch through the restart below, and the next start would judge nothing before its release.)
    // The program's own stops: after a kill with a board at rest the start latches on doubt.
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.selectFrame(0, 0));
    ASSERT_TRUE(app.selectFrame(0, 1));
    int rows = app.records().size();
    CycleSeen seen = mouldCycle(app, inverted);
    std::printf("after the editor's save and a restart, the clean mould:%s\n", seen.words.toStdString().c_str());
    EXPECT_TRUE(seen.released && !seen.alarm) << seen.words.toStdString();
    EXPECT_EQ(notJudgedRows(app, 1, rows), 0);

    // The saved area's type turned to "ignore" behind the appliance's back: not judged.
    ASSERT_TRUE(app.quit());
    QStringList area = app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select value from cammer0 where name='ROI1-1'"))
                           .value(0).value(0).split(QLatin1Char(' '));
    ASSERT_GT(area.size(), 4);
    area[3] = QStringLiteral("2");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("roiEditBehind"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("update cammer0 set value='%1' where name='ROI1-1'").arg(area.join(QLatin1Char(' ')))));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("roiEditBehind"));
    ASSERT_TRUE(startPastItsBox(app)) << app.output().toStdString();
    ASSERT_TRUE(app.selectFrame(1, 0));
    rows = app.records().size();
    seen = mouldCycle(app, inverted);
    std::printf("the saved area's type changed behind the appliance's back, a part left:%s\n", seen.words.toStdString().c_str());
    EXPECT_TRUE(!seen.released && seen.alarm) << seen.words.toStdString();
    EXPECT_EQ(notJudgedRows(app, 1, rows), 1);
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
    EXPECT_EQ(corners(rows[1]), besideColumn({1150, 100, 1450, 300})) << rows[1].value(1).toStdString();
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
