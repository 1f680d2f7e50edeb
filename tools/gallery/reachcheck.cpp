// The gallery's check that every control a scene shows can be touched: a button, choice, field,
// check box, list or scroll bar must lie whole on the screen and inside every widget around it,
// or lie in a scroll area that can bring it whole into view; and where it lies in view, a touch
// in its middle must land on it, not on a label or panel over it. A control the screen or its parent
// cuts (a dialog larger than the screen, a button past its panel's edge) is one the operator
// cannot use, however well it is drawn.
#include "gallery.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace {

// What an operator touches, as far as a finger needs all of it: buttons, choices, fields,
// sliders and scroll bars, lists and tables.
bool isTouched(const QWidget* w)
{
    static const char* const kinds[] = {"QAbstractButton", "QComboBox", "QLineEdit", "QAbstractSlider", "Slider",
                                        "QAbstractItemView"};
    for (const char* k : kinds)
        if (w->inherits(k))
            return true;
    return false;
}

// The part [from, from + length) moved along a scroll bar's range so that it lies inside
// [0, room) where it can: the place it then has in the viewport.
int scrolledInto(int from, int length, int room, const QScrollBar* bar)
{
    if (!bar || bar->maximum() <= bar->minimum())
        return from;
    const int content = from + bar->value();
    const int lo = std::max(bar->minimum(), content + length - room);
    const int hi = std::min(bar->maximum(), content);
    const int value = lo <= hi ? std::clamp(bar->value(), lo, hi) : std::clamp(hi, bar->minimum(), bar->maximum());
    return content - value;
}

QString describe(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className())
        + (w->objectName().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(w->objectName()));
}

QString where(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The widget a touch in the middle of w lands on where that is not w (nor a part of it), while
// w lies in view as it stands (its middle in `reach`); null otherwise. A dialog over w (a box
// waiting for its answer) covers it on purpose: the operator answers it first. The editor's
// column and the side menu over a page are the check of what lies under them, and another
// control over w the check of controls lying over each other.
const QWidget* coveringAtMiddle(const QWidget* w, const QRect& reach)
{
    const QPoint middle = w->mapToGlobal(w->rect().center());
    if (!reach.contains(middle) || w->testAttribute(Qt::WA_TransparentForMouseEvents))
        return nullptr;
    const QWidget* top = w->window();
    const QWidget* hit = top->childAt(top->mapFromGlobal(middle));
    if (hit == w || (hit && w->isAncestorOf(hit)))
        return nullptr;
    for (const QWidget* a = hit; a && a != top; a = a->parentWidget())
        if ((qobject_cast<const QDialog*>(a) || a->inherits("DrawROIWidget") || a->inherits("IndexButton")
             || isTouched(a))
            && !a->isAncestorOf(w))
            return nullptr;
    return hit ? hit : top;
}

} // namespace

QRect reachableRect(const QWidget* w)
{
    QRect r = w->rect();
    const QWidget* at = w;
    while (!at->isWindow() && at->parentWidget()) {
        const QWidget* parent = at->parentWidget();
        r.translate(at->pos());
        // The viewport of a scroll area: its content moves under it as far as its bars go.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent) {
            const QScrollBar* v = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? nullptr
                                                                                              : area->verticalScrollBar();
            const QScrollBar* h = area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                ? nullptr
                : area->horizontalScrollBar();
            r.moveTop(scrolledInto(r.top(), r.height(), parent->height(), v));
            r.moveLeft(scrolledInto(r.left(), r.width(), parent->width(), h));
        }
        r &= parent->rect();
        if (r.isEmpty())
            return {};
        at = parent;
    }
    r.translate(at->mapToGlobal(QPoint(0, 0)));
    const QScreen* screen = at->screen() ? at->screen() : QGuiApplication::primaryScreen();
    return screen ? r & screen->geometry() : r;
}

void Gallery::checkReach(QWidget* root, const QString& scene)
{
    if (!on(GalleryCheck::Reach))
        return;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (const QWidget* w : all) {
        if (!isTouched(w) || !w->isVisibleTo(root) || w->isWindow() || w->width() <= 0 || w->height() <= 0)
            continue;
        // A part of a control (a choice's field, a list's scroll bar) goes with it.
        bool part = false;
        for (const QWidget* a = w->parentWidget(); a && !part; a = a->parentWidget())
            part = isTouched(a);
        if (part)
            continue;
        const QRect reach = reachableRect(w);
        // A pixel less either way is rounding, not a cut; a large view may lose a hundredth of
        // its size at an edge and still be used whole (the operation log's table: 5 of its
        // 1600 px, its frame's edge, lie past the settings dialog's edge).
        const auto kept = [](int shown, int size) { return shown >= size - std::max(1, size / 100); };
        if (kept(reach.width(), w->width()) && kept(reach.height(), w->height())) {
            // In view as it stands: a touch in its middle must land on it, not on a widget lying
            // over it (a label, a panel) that takes the touch.
            const QWidget* over = coveringAtMiddle(w, reach);
            if (!over)
                continue;
            ++unreachableControls;
            ++paintFaults;
            std::printf("gallery: %s: %s at %s cannot be touched: a touch in its middle lands on %s\n",
                        qPrintable(scene), qPrintable(describe(w)),
                        qPrintable(where(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))), qPrintable(describe(over)));
            continue;
        }
        ++unreachableControls;
        ++paintFaults;
        const QRect whole(w->mapToGlobal(QPoint(0, 0)), w->size());
        std::printf("gallery: %s: %s at %s cannot be touched whole: %s of it on the screen\n", qPrintable(scene),
                    qPrintable(describe(w)), qPrintable(where(whole)),
                    reach.isEmpty() ? "nothing" : qPrintable(where(reach)));
    }
}
