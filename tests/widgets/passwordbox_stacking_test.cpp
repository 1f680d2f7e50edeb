// The shared password box is a child of the main window, made before the pages that ask for it
// (the settings): shown, it comes above them, so the finger reaches it and not the page beneath.
#include "toolkitfixture.h"

#include "widgets/passwordbox.h"

#include <QTimer>

using namespace toolkittest;

namespace {

TEST_F(ToolkitTest, ThePasswordBoxComesAboveAPageMadeAfterIt)
{
    win->resize(1920, 1080);
    win->show();
    gpPasswordBox = new PasswordBox(win.get());
    auto* page = new QWidget(win.get());  // as the settings: made later, over the whole window
    page->setGeometry(0, 0, 1920, 1080);
    page->setAutoFillBackground(true);
    page->show();
    QWidget* underFinger = nullptr;
    QTimer::singleShot(0, [&] {
        underFinger = win->childAt(gpPasswordBox->geometry().center());
        gpPasswordBox->reject();
    });
    gpPasswordBox->exec();
    ASSERT_TRUE(underFinger);
    EXPECT_TRUE(underFinger == gpPasswordBox || gpPasswordBox->isAncestorOf(underFinger))
        << "under the finger: " << underFinger->metaObject()->className();
    delete gpPasswordBox;
    gpPasswordBox = nullptr;
}

} // namespace
