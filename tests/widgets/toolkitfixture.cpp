#include "toolkitfixture.h"

#include "core/uitext.h"
#include "widgets/colorbutton.h"

namespace toolkittest {

bool clickKey(QWidget* pad, const QString& caption)
{
    for (ColorButton* key : pad->findChildren<ColorButton*>()) {
        if (key->text() == caption && key->isVisible()) {
            QTest::mouseClick(key, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

void ToolkitTest::SetUp()
{
    gShowW = 1920;
    gShowH = 1080;
    gLan = 1;
    fillLanguageTable();
    win = std::make_unique<RiZuDovezo>();
    win->setGeometry(0, 0, gShowW, gShowH);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    numPad();
    numCharPad();
}

void ToolkitTest::TearDown()
{
    win.reset();  // with every keypad placed inside it
    delete gpNumPad;
    delete gpNumCharPad;
    gLan = 0;
}

} // namespace toolkittest
