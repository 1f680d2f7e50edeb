// Rights and the main window's commands: the password checks, the entry into the settings with
// a fresh edit copy, the entry into area setting, the logout, the keypads hidden by a press.
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"
#include "widgets/edit.h"
#include "widgets/numberinput.h"
#include "widgets/passwordbox.h"

#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window whose ROI editor opens (and is counted) on the asked source.
class EditorWindow : public RiZuDovezo {
public:
    bool openEditor(int source) override
    {
        opened << source;
        return true;
    }
    QList<int> opened;
};

// Answers the shared password box while it lives: types `entry` and confirms; a box that stays
// open after that (a wrong entry) is cancelled. Counts the boxes it saw.
class PasswordAnswer {
public:
    explicit PasswordAnswer(const QString& entry)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, entry] {
            if (!gpPasswordBox || !gpPasswordBox->isVisible())
                return;
            ++asked;
            gpPasswordBox->passwordEdit->setText(entry);
            gpPasswordBox->accept();
            if (gpPasswordBox->isVisible())
                gpPasswordBox->reject();
        });
        timer.start(5);
    }
    int asked = 0;

private:
    QTimer timer;
};

class RightsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        gpWPara = &para;
        gpWParaBak = &editCopy;
        std::strcpy(para.password, "4321");
        win = std::make_unique<EditorWindow>();
        win->paraWidget = new QWidget(win.get());
        win->paraWidget->hide();
        win->drawRoiWidget = nullptr;
        win->changeCameraWidget = new QWidget(win.get());
        win->changeCameraWidget->hide();
        gpPasswordBox = new PasswordBox(win.get());
        win->show();
    }
    void TearDown() override
    {
        win.reset();
        gpPasswordBox = nullptr;
        gpWPara = nullptr;
        gpWParaBak = nullptr;
        gFromTrain = 0;
    }

    WizardPara para, editCopy;
    std::unique_ptr<EditorWindow> win;
};

TEST_F(RightsTest, PasswordChecksByOptionAndLevel)
{
    struct Case {
        const char* name;
        int pswUsed, level;
        const char* typed;    // null: nothing may be asked
        int checkPassword;    // what CheckPassword returns
    } cases[] = {
        {"passwords off: allowed without a question", 0, Unlogged, nullptr, 1},
        {"a level held is returned without a question", 1, PrimaryUser, nullptr, PrimaryUser},
        {"the factory level held", 1, AdvancedUser, nullptr, AdvancedUser},
        {"asked: the user password", 1, Unlogged, "4321", PrimaryUser},
        {"asked: a wrong password", 1, Unlogged, "1111", Unlogged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.isPswUsed = c.pswUsed;
        win->rightsLevel = c.level;
        PasswordAnswer answer(c.typed ? QString::fromLatin1(c.typed) : QStringLiteral("x"));
        EXPECT_EQ(win->CheckPassword(), c.checkPassword);
        EXPECT_EQ(answer.asked, c.typed ? 1 : 0);
    }

    // The factory check asks even while passwords are off, unless the level is 2.
    para.isPswUsed = 0;
    win->rightsLevel = PrimaryUser;
    {
        PasswordAnswer answer(PasswordBox::factoryEntry(false));
        EXPECT_TRUE(win->CheckRoot());
        EXPECT_EQ(answer.asked, 1);
    }
    {
        PasswordAnswer answer(QStringLiteral("x"));
        EXPECT_TRUE(win->CheckRoot());
        EXPECT_EQ(answer.asked, 0) << "level 2 is held";
    }
}

TEST_F(RightsTest, TheSettingsOpenWithAFreshEditCopyAndNeverAtTheFactoryLevel)
{
    struct Case {
        const char* name;
        int pswUsed, level, resultState;
        bool asked, opens;
        int levelAfter;
    } cases[] = {
        {"factory level, passwords on: level 1, no question", 1, AdvancedUser, 0, false, true, PrimaryUser},
        {"factory level, passwords off: level 0, no question", 0, AdvancedUser, 0, false, true, Unlogged},
        {"unlogged, passwords on: the password is asked", 1, Unlogged, 0, true, true, PrimaryUser},
        {"NG latched: asked, but the settings stay closed", 1, Unlogged, 2, true, false, PrimaryUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win->paraWidget->hide();
        para.isPswUsed = c.pswUsed;
        win->rightsLevel = c.level;
        win->resultState = c.resultState;
        para.tempNum = 17;     // the live value
        editCopy.tempNum = 3;  // an abandoned edit
        PasswordAnswer answer(QStringLiteral("4321"));
        win->SlotSystemPara();
        EXPECT_EQ(answer.asked > 0, c.asked);
        EXPECT_EQ(win->paraWidget->isVisible(), c.opens);
        EXPECT_EQ(editCopy.tempNum, c.opens ? 17 : 3) << "each opening overwrites the edit copy";
        EXPECT_EQ(win->rightsLevel, c.levelAfter);
    }
    // While a page is open nothing happens.
    win->paraWidget->show();
    win->rightsLevel = AdvancedUser;
    editCopy.tempNum = 3;
    win->SlotSystemPara();
    EXPECT_EQ(win->rightsLevel, AdvancedUser);
    EXPECT_EQ(editCopy.tempNum, 3);
}

TEST_F(RightsTest, AreaSettingIsGuardedByPagesTheNgLatchAndThePassword)
{
    para.isPswUsed = 1;
    // The camera order dialog is visible: nothing happens, no question.
    win->changeCameraWidget->show();
    {
        PasswordAnswer answer(QStringLiteral("4321"));
        win->SlotAdjustArea();
        QTest::qWait(30);
        EXPECT_EQ(answer.asked, 0);
        EXPECT_TRUE(win->opened.isEmpty());
    }
    win->changeCameraWidget->hide();
    // NG latched: nothing either.
    win->resultState = 2;
    win->SlotAdjustArea();
    EXPECT_TRUE(win->opened.isEmpty());
    // A wrong password: nothing.
    win->resultState = 0;
    {
        PasswordAnswer answer(QStringLiteral("0000"));
        win->SlotAdjustArea();
        EXPECT_EQ(answer.asked, 1);
        EXPECT_TRUE(win->opened.isEmpty());
        EXPECT_EQ(win->resultState, 0);
    }
    // The right one: area setting on the live frames.
    {
        PasswordAnswer answer(QStringLiteral("4321"));
        win->SlotAdjustArea();
        EXPECT_EQ(win->resultState, 3);
        EXPECT_EQ(win->opened, QList<int>{-1});
    }
    // The NG records, without a question.
    win->resultState = 0;
    win->rightsLevel = Unlogged;
    win->SlotShowAlarmImgae();
    EXPECT_EQ(win->opened.last(), 4);
    EXPECT_EQ(win->resultState, 3);
}

TEST_F(RightsTest, TheTemplateCheckOpensTheEditorOrLetsDetectionRunOn)
{
    para.isPswUsed = 1;
    win->paraWidget->show();
    win->runState = 3;
    {
        PasswordAnswer answer(QStringLiteral("0000"));
        win->CheckArea(false);
    }
    EXPECT_FALSE(win->paraWidget->isVisible()) << "the settings close first";
    EXPECT_EQ(win->runState, 1) << "refused: detection runs on";
    EXPECT_EQ(gFromTrain, 0);
    {
        PasswordAnswer answer(QStringLiteral("4321"));
        win->CheckArea(false);
    }
    EXPECT_EQ(win->resultState, 3);
    EXPECT_EQ(gFromTrain, 1);
}

TEST_F(RightsTest, WithoutAnEditorAreaSettingChangesNothing)
{
    RiZuDovezo plain;
    para.isPswUsed = 0;
    plain.SlotAdjustArea();
    EXPECT_EQ(plain.resultState, 0) << "no editor to leave area setting by";
}

TEST_F(RightsTest, LogoutAndTheKeypadHiddenByAPressOnTheWindow)
{
    win->logoutTimer = new QTimer(win.get());
    win->logoutTimer->start(100000);
    win->rightsLevel = AdvancedUser;
    win->TimerLogout();
    EXPECT_EQ(win->rightsLevel, Unlogged);
    EXPECT_FALSE(win->logoutTimer->isActive());

    gpNumPad = new NumberInput(win.get());
    gpNumPad->show();
    QTest::mousePress(win.get(), Qt::LeftButton, Qt::NoModifier, QPoint(900, 500));
    EXPECT_FALSE(gpNumPad->isVisible());
}

}  // namespace
