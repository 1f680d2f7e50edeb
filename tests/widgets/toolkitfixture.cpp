#include "toolkitfixture.h"

#include "core/uitext.h"
#include "widgets/colorbutton.h"

#include <QPaintEvent>
#include <QPainter>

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

PaintRecorder::PaintRecorder(QWidget* w)
    : widget(w)
{
    w->installEventFilter(this);
}

PaintRecorder::~PaintRecorder()
{
    // The guarded pointer is null once the widget is destroyed, so the recorder may outlive it.
    if (widget)
        widget->removeEventFilter(this);
}

void PaintRecorder::reset()
{
    paints = 0;
    painted = QRegion();
}

bool PaintRecorder::eventFilter(QObject*, QEvent* e)
{
    if (e->type() == QEvent::Paint) {
        ++paints;
        painted += static_cast<QPaintEvent*>(e)->region();
    }
    // Returning false lets the widget still receive the event and paint as usual.
    return false;
}

void PictureStandIn::paintEvent(QPaintEvent* e)
{
    QPainter(this).fillRect(e->rect(), QColor(90, 90, 90));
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
