// Confirm in the real appliance on the simulated board: "Semiauto" is checked on the system page
// and confirmed with YES, and from then on a pulse on input 2 starts the mould detection (a part
// left in the mould latches the mould cut and the alarm); declined with NO, input 2 starts
// nothing and input 0 still does. The screens are kept in build/gallery.
#include "cyclefixture.h"

#include "core/judgementrows.h"
#include "core/storedrows.h"
#include "params/wizardpara.h"
#include "support/screenstates.h"
#include "support/gallery.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>

namespace {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::Word;

// Screen positions on 1920 x 1080: the dialog lies at (60, 65), the question box at (585, 355).
constexpr int kCameraX = 400, kCameraY = 400;       // a camera view: the side menu comes
constexpr int kSettingsX = 1800, kSettingsY = 320;  // the side menu's settings button
constexpr int kSemiAutoX = 1010, kSemiAutoY = 257;  // "Semiauto" on the system page
constexpr int kConfirmX = 1710, kConfirmY = 930;

class SettingsApplyE2e : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        bool ok = false;
        inverted = cyclee2e::prepare(app, [](WizardPara& p) {
            p.isDetectProd = 0;  // the mould detection alone
            p.isDetectEnabled[0] = 0;
            p.isSemiAuto = 0;
            p.isPswUsed = 0;
        }, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        ASSERT_TRUE(app.camera(QStringLiteral("select 1 0")).startsWith(QLatin1String("ok")));  // a part left
    }

    // Grabs the screen until it shows what a step asked for (in the test's own folder: parallel
    // copies of a case share the gallery) and keeps the last grab in the gallery; false when it
    // never showed it.
    bool shot(const QString& name, const std::function<bool(const QImage&)>& shows)
    {
        const bool shown = app.waitForScreen(app.path(name + QStringLiteral(".png")), shows);
        mmtest::keepInGallery(app.path(name + QStringLiteral(".png")), QStringLiteral("e2e_settings_apply_") + name + QStringLiteral(".png"));
        return shown;
    }

    // The mould cut and the alarm active in an output word after board time `since`.
    bool latchedSince(double since, int timeoutMs)
    {
        return mmtest::waitUntil([&] {
            for (const Word& w : outputWords(app))
                if (w.t >= since && ((w.word ^ inverted) & 0b101) == 0b101)
                    return true;
            return false;
        }, timeoutMs);
    }

    mmtest::Appliance app;
    int inverted = 0;
};

TEST_P(SettingsApplyE2e, SemiautoConfirmedMakesInput2StartTheMouldDetection)
{
    const bool yes = GetParam();
    // Both answers run at once under ctest: each keeps its own pictures.
    const QString answer = yes ? QStringLiteral("yes_") : QStringLiteral("no_");
    ASSERT_TRUE(app.tap(kCameraX, kCameraY));
    ASSERT_TRUE(shot(answer + QStringLiteral("side_menu"), mmtest::sideMenuShown)) << "the side menu";
    ASSERT_TRUE(app.tap(kSettingsX, kSettingsY));
    ASSERT_TRUE(shot(answer + QStringLiteral("settings"), mmtest::settingsShown)) << "the settings";
    ASSERT_TRUE(app.tap(kSemiAutoX, kSemiAutoY));
    ASSERT_TRUE(shot(answer + QStringLiteral("semiauto_checked"), mmtest::semiAutoTicked)) << "Semiauto ticked";
    ASSERT_TRUE(app.tap(kConfirmX, kConfirmY, 300));
    ASSERT_TRUE(shot(answer + QStringLiteral("question"), mmtest::questionShown)) << "the question";
    // YES is the question's left button, NO its right one, wherever the box stands.
    ASSERT_TRUE(mmtest::tapBoxButton(app, app.path(answer + QStringLiteral("question.png")), yes ? 0 : 1));
    ASSERT_TRUE(shot(yes ? QStringLiteral("after_yes") : QStringLiteral("after_no"),
                     [](const QImage& s) { return !mmtest::questionShown(s); })) << "the question stayed";

    if (yes) {
        mmtest::Appliance::Record row;
        ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("半自动改为 启用$")), 5000, &row));
        EXPECT_EQ(row.remarks, QStringLiteral("修改系统参数，半自动改为 启用"));
        EXPECT_EQ(row.type, QStringLiteral("set"));
        EXPECT_EQ(app.sql(QStringLiteral("PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='system1'"))
                      .value(0)
                      .value(0)
                      .split(QLatin1Char(' '))
                      .value(0),
                  QStringLiteral("1"));
    }

    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(2, 300));
    EXPECT_EQ(latchedSince(t0, yes ? 8000 : 3000), yes) << "input 2 after " << (yes ? "YES" : "NO");
    if (!yes) {
        // The mould detection itself still runs on its usual input.
        for (const auto& r : app.records())
            EXPECT_NE(r.type, QStringLiteral("set")) << r.remarks.toStdString();
        const double t1 = boardNow(app);
        ASSERT_TRUE(app.triggerInput(0, 300));
        EXPECT_TRUE(latchedSince(t1, 8000)) << "input 0 after NO";
    }
}

// What the Confirm saved is what the next start judges: the proof written with the settings is read
// back; a value changed behind the appliance's back after it leaves nothing judged.
class ConfirmedSettingsE2e : public SettingsApplyE2e {
protected:
    // One mould detection on input 2 (semi-automatic) after `since`: whether closing was released
    // after the cut, or the alarm came, within 8 s; the words as text.
    bool released(double since, QString* words)
    {
        bool cut = false, free = false;
        mmtest::waitUntil([&] {
            words->clear();
            cut = free = false;
            for (const Word& w : outputWords(app)) {
                if (w.t < since)
                    continue;
                const int a = w.word ^ inverted;
                *words += QStringLiteral(" [+%1 0x%2]").arg(w.t - since, 0, 'f', 3).arg(a, 3, 16, QLatin1Char('0'));
                free = free || (cut && !(a & 1));
                cut = cut || (a & 1);
            }
            return free;
        }, 8000);
        return free;
    }
};

TEST_F(ConfirmedSettingsE2e, WhatTheConfirmSavedIsWhatTheNextStartJudges)
{
    ASSERT_TRUE(app.tap(kCameraX, kCameraY));
    ASSERT_TRUE(shot(QStringLiteral("proof_side_menu"), mmtest::sideMenuShown)) << "the side menu";
    ASSERT_TRUE(app.tap(kSettingsX, kSettingsY));
    ASSERT_TRUE(shot(QStringLiteral("proof_settings"), mmtest::settingsShown)) << "the settings";
    ASSERT_TRUE(app.tap(kSemiAutoX, kSemiAutoY));
    ASSERT_TRUE(shot(QStringLiteral("proof_semiauto_checked"), mmtest::semiAutoTicked)) << "Semiauto ticked";
    ASSERT_TRUE(app.tap(kConfirmX, kConfirmY, 300));
    ASSERT_TRUE(shot(QStringLiteral("proof_question"), mmtest::questionShown)) << "the question";
    ASSERT_TRUE(mmtest::tapBoxButton(app, app.path(QStringLiteral("proof_question.png")), 0));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("半自动改为 启用$")), 5000));
    EXPECT_EQ(app.sql(QStringLiteral("PARAM.db"), QStringLiteral("SELECT count(*) FROM setupproof WHERE name='sysparam'")).value(0).value(0),
              QStringLiteral("1"));

    // The next start: the clean mould on input 2 is judged OK on what the Confirm saved.
    app.stop();
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.selectFrame(0, 0));
    QString words;
    double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(2, 300));
    EXPECT_TRUE(released(t0, &words)) << "the clean mould after the restart:" << words.toStdString();
    std::printf("after the Confirm and a restart, the clean mould on input 2:%s\n", words.toStdString().c_str());

    // The defect area changed behind the appliance's back, within its range: nothing is judged.
    app.stop();
    QStringList system4 = app.sql(QStringLiteral("PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='system4'"))
                              .value(0).value(0).split(QLatin1Char(' '));
    ASSERT_EQ(system4.size(), 3);
    system4[2] = QString::number(system4[2].toInt() + 1);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("confirmBehind"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE sysparam SET value='%1' WHERE name='system4'").arg(system4.join(QLatin1Char(' ')))));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("confirmBehind"));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(mmtest::confirmMessageBox(app, app.path(QStringLiteral("proof_start_box.png")))) << "the start's box";
    // A part left: never released (the start may already hold an NG of its own, a latch from the
    // closing the board held when the program ended).
    ASSERT_TRUE(app.selectFrame(1, 0));
    t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(2, 300));
    mmtest::waitUntil([&] { return boardNow(app) - t0 > 3.0; }, 8000);
    words.clear();
    bool freed = false;
    for (const Word& w : outputWords(app)) {
        if (w.t < t0)
            continue;
        words += QStringLiteral(" [+%1 0x%2]").arg(w.t - t0, 0, 'f', 3).arg(w.word ^ inverted, 3, 16, QLatin1Char('0'));
        freed = freed || !((w.word ^ inverted) & 1);
    }
    std::printf("the defect area changed behind the appliance's back, a part left:%s\n", words.toStdString().c_str());
    EXPECT_FALSE(freed) << words.toStdString();
    const QString row = mmtest::uiText(judgementrows::kRowNotJudged, 0)
                            .arg(1)
                            .arg(mmtest::uiText(264, 0), mmtest::uiText(storedrows::kRowSysNotSaved, 0));
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(row)), 5000))
        << row.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, SettingsApplyE2e, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Yes" : "No"); });

} // namespace
