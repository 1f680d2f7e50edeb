#include "support/touch.h"

#include "core/globals.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace mmtest {

namespace {

// A press and release at `local` in the window `top`, as the platform delivers a touch.
bool tapWindow(QWidget* top, QPoint local)
{
    QWindow* handle = top->windowHandle();
    if (!handle)
        return false;
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, local);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, local);
    QCoreApplication::processEvents();
    return true;
}

// The scroll area whose view w lies in, nearest first.
QAbstractScrollArea* areaAround(const QWidget* w)
{
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(a->parentWidget()); area && area->viewport() == a)
            return area;
    return nullptr;
}

// Where on `bar` a tap moves it a page forward (or back): the middle of its track's part past
// (or before) the handle, in the bar's coordinates; null when there is none.
QPoint pageStep(const QScrollBar* bar, bool forward)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    if (opt.orientation == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    const QRect part = bar->style()->subControlRect(
        QStyle::CC_ScrollBar, &opt, forward ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage, bar);
    return part.isEmpty() ? QPoint() : part.center();
}

} // namespace

QPoint touchPoint(const QWidget* w)
{
    if (!w || !w->isVisible())
        return {};
    const QWidget* top = w->window();
    const QRect whole(w->mapTo(top, QPoint(0, 0)), w->size());
    QRect shown = whole & QRect(top->mapFromGlobal(QPoint(0, 0)), QSize(gShowW, gShowH));
    for (const QWidget* a = w->parentWidget(); a && a != top; a = a->parentWidget())
        shown &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());
    shown &= top->rect();
    if (shown != whole)
        return {};
    const QPoint middle = whole.center();
    const QWidget* hit = top->childAt(middle);
    if (hit != w && !(hit && w->isAncestorOf(hit)))
        return {};
    return top->mapToGlobal(middle);
}

bool tap(QWidget* w)
{
    const QPoint at = touchPoint(w);
    if (at.isNull())
        return false;
    QWidget* top = w->window();
    return tapWindow(top, top->mapFromGlobal(at));
}

bool scrollIntoReach(QWidget* w, int maxTaps)
{
    for (int i = 0; i < maxTaps; ++i) {
        QCoreApplication::processEvents();  // the areas' bars as the screen shows them
        if (!touchPoint(w).isNull())
            return true;
        QAbstractScrollArea* area = areaAround(w);
        if (!area)
            return false;
        const QRect view = area->viewport()->rect();
        const QRect in(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        QScrollBar* bar = nullptr;
        bool forward = false;
        if (in.top() < view.top() || in.bottom() > view.bottom()) {
            bar = area->verticalScrollBar();
            forward = in.bottom() > view.bottom();
        } else if (in.left() < view.left() || in.right() > view.right()) {
            bar = area->horizontalScrollBar();
            forward = in.right() > view.right();
        } else {
            return false;  // in the area's view, and still not to be touched
        }
        const QPoint step = pageStep(bar, forward);
        if (!bar->isVisible() || step.isNull())
            return false;
        // The bar itself must be in reach: the tap goes where the finger would go.
        QWidget* top = bar->window();
        const QPoint local = bar->mapTo(top, step);
        const QWidget* hit = top->childAt(local);
        if (hit != bar && !(hit && bar->isAncestorOf(hit)))
            return false;
        tapWindow(top, local);
    }
    return !touchPoint(w).isNull();
}

} // namespace mmtest
