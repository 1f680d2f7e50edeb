// The gallery's check of every picture it saves: each text of the scene, measured in the font it
// is drawn in, fits the box it is drawn into, and the parts of the toolkit's composite widgets
// stay inside them. What does not is printed; the gallery then fails.
#include "gallery.h"

#include "widgets/checkbox.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/editautofocusbox.h"
#include "widgets/editbox.h"
#include "widgets/editip.h"
#include "widgets/edittempbox.h"
#include "widgets/floatslider.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"
#include "widgets/passwordbox.h"
#include "widgets/slider.h"
#include "widgets/textfit.h"
#include "widgets/warnbox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <cstdio>

namespace {

// Names a widget in a report by its class and, if it has one, its object name in quotes, as in
// QLabel "title".
QString describe(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className())
        + (w->objectName().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(w->objectName()));
}

// Keeps each report on one printed line: "a\r\nb" becomes "a | b".
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QStringLiteral(" | "));
}

// Collects the results for one picture. widget() picks the checks that suit a widget's class,
// text() measures, parts() compares positions, and all of them report through fault(), so one
// widget can add several faults.
struct Checker {
    QString scene;
    int checked = 0;
    int faults = 0;

    void fault(const QString& what)
    {
        ++faults;
        std::printf("gallery: %s: %s\n", qPrintable(scene), qPrintable(what));
    }

    // Only the size of room counts here, not its position; painted() checks the position. Empty
    // texts are not counted as checked. The size in the message is that of the text without
    // wrapping, so for a wrapped text it may be wider than the box even when the height is what
    // failed.
    void text(const QWidget* w, const QString& text, const QFont& font, const QRect& room, bool wrapped = false)
    {
        if (text.isEmpty())
            return;
        ++checked;
        const QSize extent = textExtent(font, text);
        if (wrapped ? !wrappedTextFits(font, text, room.size()) : !textFits(font, text, room.size()))
            fault(QStringLiteral("%1: \"%2\" is %3 x %4 px at %5 px, its box %6 x %7")
                      .arg(describe(w), oneLine(text))
                      .arg(extent.width())
                      .arg(extent.height())
                      .arg(font.pixelSize())
                      .arg(room.width())
                      .arg(room.height()));
    }

    // For widgets that paint their texts themselves and list them with their boxes. Two things can
    // fail separately: the text may be too big for its box, and the box may reach past the
    // widget's edge.
    void painted(const QWidget* w, const QVector<BoxedText>& texts)
    {
        for (const BoxedText& t : texts) {
            text(w, t.text, t.font, t.box, t.wrapped);
            if (!t.text.isEmpty() && !w->rect().contains(t.box))
                fault(QStringLiteral("%1: the box of \"%2\" leaves the widget").arg(describe(w), oneLine(t.text)));
        }
    }

    // Looks at direct children only, whose geometry is in the coordinates of w and so can be
    // compared with its rect. A child that fills w exactly passes. Hidden children are skipped,
    // and so are windows, whose position is relative to the screen.
    void parts(const QWidget* w)
    {
        for (const QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // A part without width or height paints nothing (the slider's hidden value editor).
            const bool paints = child->width() > 0 && child->height() > 0;
            if (paints && child->isVisibleTo(w) && !child->isWindow() && !w->rect().contains(child->geometry()))
                fault(QStringLiteral("%1 reaches out of %2: %3,%4 %5 x %6 in %7 x %8")
                          .arg(describe(child), describe(w))
                          .arg(child->x())
                          .arg(child->y())
                          .arg(child->width())
                          .arg(child->height())
                          .arg(w->width())
                          .arg(w->height()));
        }
    }

    // Two independent steps: the first chain measures the text of a standard control, the second
    // handles the toolkit's self-painted and composite widgets. Within a chain the first matching
    // class decides, so the order of the branches matters.
    void widget(QWidget* w)
    {
        if (auto* b = qobject_cast<ColorButton*>(w)) {
            text(w, b->text(), b->font(), b->textArea(), b->captionWrapped());
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            // Null for a plain QCheckBox, whose caption is then measured as unwrapped.
            const auto* ours = dynamic_cast<const CheckBox*>(c);
            text(w, c->text(), c->font(), textRoom(c), ours && ours->wrapped());
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton opt;
            // The style needs the button's size and state to tell where the contents go, so the
            // room is what the current style sheet or style leaves inside the frame.
            opt.initFrom(b);
            opt.text = b->text();
            text(w, b->text(), b->font(), b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            // A label with a buddy shows "&N" as an underlined N.
            QString shown = l->text();
            // "&Name" is measured as "Name" and "&&" as "&". Without a buddy QLabel draws the
            // ampersand as it stands, so the text is kept.
            if (l->buddy())
                shown.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
            // A label showing a picture has no text to measure, and rich text would be measured
            // with its tags.
            if (l->pixmap(Qt::ReturnByValue).isNull() && l->textFormat() != Qt::RichText)
                text(w, shown, l->font(), textRoom(l), l->wordWrap());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // The prompt an empty field shows: one line, as wide as the field.
            if (e->text().isEmpty() && !e->placeholderText().isEmpty()) {
                if (e->placeholderText().contains(QLatin1Char('\n')))
                    fault(QStringLiteral("%1: the prompt \"%2\" has a second line the field cannot show")
                              .arg(describe(w), oneLine(e->placeholderText())));
                QRect room = textRoom(e);
                // A height of 1048576 px means that only the width can fail.
                room.setHeight(1 << 20);  // the field centres its one line
                text(w, e->placeholderText(), e->font(), room);
            }
        }

        if (auto* s = qobject_cast<Slider*>(w))
            painted(w, s->paintedTexts());
        else if (auto* b = qobject_cast<WarnBox*>(w))
            painted(w, b->paintedTexts());
        else if (auto* b = qobject_cast<ChooseBox*>(w))
            painted(w, b->paintedTexts());
        else if (auto* b = qobject_cast<PasswordBox*>(w))
            painted(w, b->paintedTexts());

        // Limited to composite widgets with a fixed arrangement of parts. Other containers may
        // hold larger children on purpose, as a scroll area does.
        if (qobject_cast<FloatSlider*>(w) || qobject_cast<Slider*>(w) || qobject_cast<EditBox*>(w)
            || qobject_cast<EditIP*>(w) || qobject_cast<EditAutoFocusBox*>(w) || qobject_cast<EditTempBox*>(w)
            || qobject_cast<NumberInput*>(w) || qobject_cast<NumCharInput*>(w) || qobject_cast<WarnBox*>(w)
            || qobject_cast<ChooseBox*>(w) || qobject_cast<PasswordBox*>(w))
            parts(w);
    }
};

} // namespace

// Runs the painting check first, then measures root and its visible descendants with a fresh
// Checker, and adds the counts to the gallery's running totals.
void Gallery::checkTexts(QWidget* root, const QString& scene, const QImage& shown)
{
    checkPainting(root, scene, shown);
    Checker c;
    c.scene = scene;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on, and root may itself be a box that paints
    // texts.
    all.prepend(root);
    for (QWidget* w : all) {
        // Visibility is asked relative to root, so a child counts even if root is not on the
        // screen. Child windows are not part of root's picture and are left out.
        if (w == root || (w->isVisibleTo(root) && !w->isWindow()))
            c.widget(w);
    }
    textsChecked += c.checked;
    textFaults += c.faults;
}
