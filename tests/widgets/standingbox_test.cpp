// Where the message and question boxes stand: over a modal dialog a box is a window above it (the
// dialog's modal loop does not block it, and the tests' answerer finds the box, not the dialog);
// over the main window a box is part of it; a shared box goes back into the main window once
// answered, and a box left shown over a dialog that closes goes back into the main window too.
#include "toolkitfixture.h"

#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/standingbox.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>

using namespace toolkittest;

namespace {

class StandingBoxes : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // As the main window keeps them: built without a parent, then part of the window.
        gpWarnBox = new WarnBox(nullptr);
        gpWarnBox->setParent(win.get());
        gpChooseBox = new ChooseBox(nullptr, 750, 370);
        gpChooseBox->setParent(win.get());
    }
    void TearDown() override
    {
        gpWarnBox = nullptr;  // deleted with the main window
        gpChooseBox = nullptr;
        ToolkitTest::TearDown();
    }

    // Runs `inside` while `dialog` runs its modal loop, then closes the dialog.
    static void whileOpen(QDialog& dialog, const std::function<void()>& inside)
    {
        QTimer::singleShot(0, &dialog, [&] {
            inside();
            dialog.done(0);
        });
        dialog.exec();
    }
};

struct BoxCase {
    const char* name;
    const char* className;
    std::function<void()> open;  // shows a box and waits for its answer
};

const BoxCase kCases[] = {
    {"the shared message box", "WarnBox", [] { tellBox(QStringLiteral("m")); }},
    {"the shared question box", "ChooseBox", [] { askBox(QStringLiteral("q")); }},
    {"a question box of another size", "ChooseBox", [] { askBox(QStringLiteral("q"), QSize(gShowW, gShowH)); }},
    {"a message while the shared box is open", "WarnBox",
     [] {
         gpWarnBox->show();
         tellBox(QStringLiteral("m"));
         gpWarnBox->hide();
     }},
    {"a box made over the main window", "WarnBox",
     [] {
         WarnBox own(gpWin);
         own.setText(QStringLiteral("m"));
         own.exec();
     }},
};

TEST_F(StandingBoxes, OverAModalDialogEveryBoxIsAWindowAboveItAndTheSharedOnesComeBack)
{
    QDialog dialog(nullptr, Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    dialog.setGeometry(200, 100, 1500, 900);
    for (const BoxCase& c : kCases) {
        SCOPED_TRACE(c.name);
        bool boxOnTop = false;  // the box was the top modal window while it was shown
        whileOpen(dialog, [&] {
            // Started before the answerer, so that it looks before the box is answered.
            QTimer probe;
            probe.setInterval(1);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (qobject_cast<StandingBox*>(QApplication::activeModalWidget()))
                    boxOnTop = true;
            });
            probe.start();
            mmtest::ModalAnswer answer(1);
            c.open();
            // The dialog's loop would otherwise hold the box: the answerer would take the dialog.
            EXPECT_EQ(answer.classNames(), QStringList{QLatin1String(c.className)});
            EXPECT_EQ(answer.parents(), QList<QWidget*>{&dialog}) << "the box stands behind the dialog";
        });
        EXPECT_TRUE(boxOnTop) << "the dialog stayed the top modal window";
        for (QWidget* shared : {static_cast<QWidget*>(gpWarnBox), static_cast<QWidget*>(gpChooseBox)})
            EXPECT_EQ(shared->parentWidget(), win.get()) << "the main window no longer owns a shared box";
    }
    // Once the dialog is closed, the shared boxes are part of the main window again.
    mmtest::ModalAnswer answer(1, 2);
    tellBox(QStringLiteral("m"));
    askBox(QStringLiteral("q"));
    EXPECT_EQ(answer.parents(), (QList<QWidget*>{win.get(), win.get()}));
    EXPECT_FALSE(gpWarnBox->isWindow());
    EXPECT_FALSE(gpChooseBox->isWindow());
}

TEST_F(StandingBoxes, OverTheMainWindowEveryBoxIsPartOfItAboveItsPages)
{
    QWidget page(win.get());
    page.setGeometry(0, 0, gShowW, gShowH);
    page.show();
    for (const BoxCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // How the box stood while it was shown: a window, and above the page or under it.
        int seen = 0, windows = 0, underThePage = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            QDialog* box = mmtest::ModalAnswer::openModalBox();
            if (!box)
                return;
            ++seen;
            windows += box->isWindow();
            const QObjectList children = win->children();
            underThePage += children.indexOf(box) < children.indexOf(&page);
        });
        probe.start();
        mmtest::ModalAnswer answer(1);
        c.open();
        EXPECT_EQ(answer.classNames(), QStringList{QLatin1String(c.className)});
        EXPECT_EQ(answer.parents(), QList<QWidget*>{win.get()});
        EXPECT_GT(seen, 0);
        EXPECT_EQ(windows, 0);
        EXPECT_EQ(underThePage, 0);
    }
}

// A box that waits for no answer, shown over a modal dialog, is a window above the dialog that the
// dialog's loop does not block; when the dialog closes it goes back into the main window, so that
// a later box over the main window is not opened under it.
TEST_F(StandingBoxes, ANoticeOverADialogThatClosesGoesBackIntoTheMainWindow)
{
    QDialog dialog(nullptr, Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    dialog.setGeometry(200, 100, 1500, 900);
    QPointer<WarnBox> notice;
    whileOpen(dialog, [&] {
        notice = noticeBox(QStringLiteral("n"));
        EXPECT_TRUE(notice->isWindow());
        EXPECT_EQ(boxStandsOver(notice), &dialog);
        ASSERT_TRUE(notice->windowHandle());
        EXPECT_TRUE(dialog.windowHandle()->isAncestorOf(notice->windowHandle(), QWindow::IncludeTransients))
            << "the dialog's loop blocks the notice";
    });
    ASSERT_TRUE(notice);
    ASSERT_TRUE(mmtest::waitUntil([&] { return notice->isVisible() && !notice->isWindow(); }, 2000));
    EXPECT_EQ(boxStandsOver(notice), win.get());
    notice->confirmButton->click();
    EXPECT_FALSE(notice->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(notice) << "a confirmed notice is kept";
}

} // namespace
