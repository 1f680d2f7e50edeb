#include "widgets/textfit.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <atomic>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <functional>

namespace {

int pixelSizeOf(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// Refits one label or check box whenever its size, text or font may have changed.
class TextFitter : public QObject {
public:
    static constexpr const char* kName = "mm_textfitter";

    TextFitter(QWidget* w, std::function<QString()> text, std::function<QRect()> room,
               std::function<void(bool)> wrap = {})
        : QObject(w)
        , widget(w)
        , textOf(std::move(text))
        , roomOf(std::move(room))
        , setWrapped(std::move(wrap))
        , base(w->font())
    {
        setObjectName(QLatin1String(kName));
        w->installEventFilter(this);
        refit();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != widget)
            return false;
        switch (e->type()) {
        case QEvent::FontChange:
            if (!applying)
                base = widget->font();  // a new full size from outside
            break;
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Paint:  // also catches a new text, which sends no event of its own
            refit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void refit()
    {
        // A widget that has not been given a size yet is measured once it has one.
        if (!widget->testAttribute(Qt::WA_Resized) && !widget->testAttribute(Qt::WA_LaidOut))
            return;
        const QString text = textOf();
        const QSize room = roomOf().size();
        TextFit fit{fittedFont(base, text, room), false};
        if (setWrapped)
            fit = fitText(base, text, room);
        if (setWrapped && fit.wrapped != wrapped) {
            wrapped = fit.wrapped;
            applying = true;
            setWrapped(wrapped);
            applying = false;
        }
        const QFont target = fit.font;
        if (pixelSizeOf(target) == pixelSizeOf(widget->font()))
            return;
        applying = true;
        widget->setFont(target);
        applying = false;
        if (pixelSizeOf(widget->font()) != pixelSizeOf(target)) {
            // A style sheet decides this widget's font: setting it again would never end.
            widget->removeEventFilter(this);
            deleteLater();
        }
    }

    QWidget* widget;
    std::function<QString()> textOf;
    std::function<QRect()> roomOf;
    std::function<void(bool)> setWrapped;  // empty: the widget keeps one line per line of text
    QFont base;
    bool applying = false;
    bool wrapped = false;
};

bool hasFitter(const QWidget* w)
{
    return w->findChild<QObject*>(QLatin1String(TextFitter::kName), Qt::FindDirectChildrenOnly) != nullptr;
}

} // namespace

QSize textExtent(const QFont& font, const QString& text)
{
    if (text.isEmpty())
        return QSize(0, 0);
    const QFontMetrics fm(font);
    // The same layout as QPainter::drawText: "\n" breaks lines, nothing wraps.
    return fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, text).size();
}

bool textFits(const QFont& font, const QString& text, const QSize& room)
{
    const QSize extent = textExtent(font, text);
    if (extent.width() > room.width())
        return false;
    // One line is centred in its box as the box was laid out for its font; lines stacked on
    // each other must fit in height as well.
    return !text.contains(QLatin1Char('\n')) || extent.height() <= room.height();
}

namespace {

// Fits already measured, by font, text and room: the widgets that keep their texts fitting ask
// again on every paint (a new text sends no event), and the same answer must not cost a layout
// of the text at every size each time. Per thread, as fonts are measured on the thread that
// draws with them; emptied when it grows past kFitsKept.
constexpr int kFitsKept = 512;
std::atomic<int> fitsMeasured{0};

struct FitKey {
    QString font;
    QString text;
    QSize room;
    bool wrappable;
    bool operator==(const FitKey& o) const
    {
        return wrappable == o.wrappable && room == o.room && text == o.text && font == o.font;
    }
};
uint qHash(const FitKey& k, uint seed = 0)
{
    return ::qHash(k.text, seed) ^ ::qHash(k.font, seed) ^ uint(k.room.width() * 31 + k.room.height()) ^ uint(k.wrappable);
}

QFont measuredFittedFont(const QFont& font, const QString& text, const QSize& room);
TextFit measuredFit(const QFont& font, const QString& text, const QSize& room);

// The fit of `text` in `room` from `font`: its pixel size and whether its lines are broken, taken
// from `measure` the first time and then from what it gave.
template <typename Measure>
TextFit remembered(const QFont& font, const QString& text, const QSize& room, bool wrappable, Measure measure)
{
    struct Fit {
        int pixelSize;
        bool wrapped;
    };
    thread_local QHash<FitKey, Fit> fits;
    FitKey key{font.key(), text, room, wrappable};
    const auto found = fits.constFind(key);
    QFont f = font;
    if (found != fits.constEnd()) {
        f.setPixelSize(found->pixelSize);
        return {f, found->wrapped};
    }
    if (fits.size() >= kFitsKept)
        fits.clear();
    ++fitsMeasured;
    const TextFit fit = measure();
    fits.insert(std::move(key), Fit{pixelSizeOf(fit.font), fit.wrapped});
    return fit;
}

} // namespace

int textFitsMeasured() { return fitsMeasured.load(); }

QFont fittedFont(const QFont& font, const QString& text, const QSize& room)
{
    return remembered(font, text, room, false, [&] { return TextFit{measuredFittedFont(font, text, room), false}; }).font;
}

namespace {

QFont measuredFittedFont(const QFont& font, const QString& text, const QSize& room)
{
    QFont f = font;
    int px = pixelSizeOf(font);
    f.setPixelSize(px);
    while (px > kMinFitPixelSize && !textFits(f, text, room))
        f.setPixelSize(--px);
    return f;
}

} // namespace

bool wrappedTextFits(const QFont& font, const QString& text, const QSize& room)
{
    if (text.isEmpty())
        return true;
    const QFontMetrics fm(font);
    const QRect r = fm.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return r.width() <= room.width() && r.height() <= room.height();
}

TextFit fitText(const QFont& font, const QString& text, const QSize& room)
{
    return remembered(font, text, room, true, [&] { return measuredFit(font, text, room); });
}

namespace {

TextFit measuredFit(const QFont& font, const QString& text, const QSize& room)
{
    const int full = pixelSizeOf(font);
    const int smallest = qMin(full, kMinFitPixelSize);
    auto largest = [&](bool wrapped) {
        QFont f = font;
        for (int px = full; px >= smallest; --px) {
            f.setPixelSize(px);
            if (wrapped ? wrappedTextFits(f, text, room) : textFits(f, text, room))
                return px;
        }
        return 0;
    };
    // One line reads best: it is kept while it needs to give up no more than a quarter of the
    // size; beyond that, broken lines that keep the text larger are taken.
    const int oneLine = largest(false);
    QFont f = font;
    if (oneLine > 0 && oneLine * 4 >= full * 3) {
        f.setPixelSize(oneLine);
        return {f, false};
    }
    const int broken = largest(true);
    if (broken > oneLine) {
        f.setPixelSize(broken);
        return {f, true};
    }
    f.setPixelSize(oneLine > 0 ? oneLine : smallest);
    return {f, oneLine == 0};
}

} // namespace

BoxedText boxedText(const QString& text, const QFont& base, const QRect& box, int alignment)
{
    const TextFit fit = fitText(base, text, box.size());
    return BoxedText{text, fit.font, box, alignment, fit.wrapped};
}

bool boxedTextFits(const BoxedText& t)
{
    return t.wrapped ? wrappedTextFits(t.font, t.text, t.box.size()) : textFits(t.font, t.text, t.box.size());
}

void drawBoxedText(QPainter& p, const BoxedText& t)
{
    p.setFont(t.font);
    p.drawText(t.box, t.alignment | (t.wrapped ? Qt::TextWordWrap : 0), t.text);
}

QRect textRoom(const QLabel* label)
{
    const int m = label->margin();
    QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    if (label->indent() > 0)
        room.setWidth(room.width() - label->indent());
    return room;
}

QRect textRoom(const QCheckBox* box)
{
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    opt.icon = box->icon();
    opt.iconSize = box->iconSize();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
}

QRect textRoom(const QLineEdit* edit)
{
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = edit->rect();
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    // The line edit keeps 2 px between its contents' edges and the text.
    return edit->style()
        ->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
        .marginsRemoved(edit->textMargins())
        .adjusted(2, 0, -2, 0);
}

void paintWithWrappedText(QWidget* w, int element, QStyleOptionButton opt, const QRect& room, int alignment,
                          const QColor& colour)
{
    QStylePainter p(w);
    const QString caption = opt.text;
    opt.text.clear();
    p.drawControl(QStyle::ControlElement(element), opt);
    p.setPen(colour);
    p.setFont(w->font());
    p.drawText(room, alignment | Qt::TextWordWrap, caption);
}

bool labelTextFits(const QLabel* label)
{
    const QSize room = textRoom(label).size();
    return label->wordWrap() ? wrappedTextFits(label->font(), label->text(), room)
                             : textFits(label->font(), label->text(), room);
}

QString singleLine(const QString& text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

void keepTextFitting(QLabel* label)
{
    if (hasFitter(label) || label->wordWrap())
        return;
    QPointer<QLabel> l(label);
    new TextFitter(
        label, [l] { return l && l->pixmap(Qt::ReturnByValue).isNull() ? l->text() : QString(); },
        [l] { return l ? textRoom(l.data()) : QRect(); },
        [l](bool wrapped) {
            if (l)
                l->setWordWrap(wrapped);
        });
}

void keepTextFitting(QCheckBox* box, std::function<void(bool)> wrap)
{
    if (hasFitter(box))
        return;
    QPointer<QCheckBox> b(box);
    new TextFitter(
        box, [b] { return b ? b->text() : QString(); }, [b] { return b ? textRoom(b.data()) : QRect(); }, std::move(wrap));
}

void keepTextFitting(QLineEdit* edit)
{
    if (hasFitter(edit))
        return;
    QPointer<QLineEdit> e(edit);
    new TextFitter(edit, [e] { return e && e->text().isEmpty() ? e->placeholderText() : QString(); },
                   [e] { return e ? textRoom(e.data()) : QRect(); });
}
