#include "widgets/textfit.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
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

    TextFitter(QWidget* w, std::function<QString()> text, std::function<QRect()> room)
        : QObject(w)
        , widget(w)
        , textOf(std::move(text))
        , roomOf(std::move(room))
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
        const QFont target = fittedFont(base, textOf(), roomOf().size());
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
    QFont base;
    bool applying = false;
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

QFont fittedFont(const QFont& font, const QString& text, const QSize& room)
{
    QFont f = font;
    int px = pixelSizeOf(font);
    f.setPixelSize(px);
    while (px > kMinFitPixelSize && !textFits(f, text, room))
        f.setPixelSize(--px);
    return f;
}

BoxedText boxedText(const QString& text, const QFont& base, const QRect& box, int alignment)
{
    return BoxedText{text, fittedFont(base, text, box.size()), box, alignment};
}

void drawBoxedText(QPainter& p, const BoxedText& t)
{
    p.setFont(t.font);
    p.drawText(t.box, t.alignment, t.text);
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

QString singleLine(const QString& text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

void keepTextFitting(QLabel* label)
{
    if (hasFitter(label))
        return;
    QPointer<QLabel> l(label);
    new TextFitter(label, [l] { return l && !l->wordWrap() && l->pixmap(Qt::ReturnByValue).isNull() ? l->text() : QString(); },
                   [l] { return l ? textRoom(l.data()) : QRect(); });
}

void keepTextFitting(QCheckBox* box)
{
    if (hasFitter(box))
        return;
    QPointer<QCheckBox> b(box);
    new TextFitter(box, [b] { return b ? b->text() : QString(); }, [b] { return b ? textRoom(b.data()) : QRect(); });
}

void keepTextFitting(QLineEdit* edit)
{
    if (hasFitter(edit))
        return;
    QPointer<QLineEdit> e(edit);
    new TextFitter(edit, [e] { return e && e->text().isEmpty() ? e->placeholderText() : QString(); },
                   [e] { return e ? textRoom(e.data()) : QRect(); });
}
