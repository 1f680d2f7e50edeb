#include "widgets/colorbutton.h"

#include "core/globals.h"
#include "widgets/textfit.h"

#include <QStyleOptionButton>

namespace {

// White captions; a checked or pressed button turns a dark orange that keeps them readable (3:1).
QString styleSheetFor(int pixelSize)
{
    return QStringLiteral(
               "QPushButton{outline:0px;border:none;font-size:%1px;color:white;background-color:#322f2f;border-radius: 8px;}"
               "QPushButton:checked{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #b35900, stop:1 #c86400);}"
               "QPushButton:pressed{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #b35900, stop:1 #c86400);}"
               "QPushButton:disabled {  background-color: gray;   color: white; }")
        .arg(pixelSize);
}

} // namespace

ColorButton::ColorButton(const QString& text, QWidget* parent, int size)
    : QPushButton(parent)
    , sizeClass(size)
{
    QPushButton::setText(text);
    setAttribute(Qt::WA_StyledBackground, true);
    applyLanguage();
}

ColorButton::~ColorButton() = default;

int ColorButton::fontPixelSize(int size, int lan)
{
    // Chinese glyphs stay legible a little larger than Latin text on the same button.
    const bool chinese = lan == 0;
    switch (size) {
    case 3:
        return chinese ? 27 : 22;
    case 4:
        return chinese ? 33 : 30;
    default:
        return 25;
    }
}

void ColorButton::SetRepeat()
{
    setAutoRepeat(true);
    setAutoRepeatDelay(300);
    setAutoRepeatInterval(50);
}

void ColorButton::setPixmap(const QPixmap& pm)
{
    pixmap = pm;
}

void ColorButton::setText(const QString& text)
{
    QPushButton::setText(text);
    fitText();
}

void ColorButton::applyLanguage()
{
    basePixelSize = fontPixelSize(sizeClass, gLan);
    appliedPixelSize = 0;  // the style sheet is set again
    fitText();
}

QRect ColorButton::textArea() const
{
    return rect().adjusted(kTextMargin, 0, -kTextMargin, 0);
}

void ColorButton::fitText()
{
    // Before the button has a size of its own the caption is measured when it gets one.
    QFont font = this->font();
    font.setPixelSize(basePixelSize);
    int px = basePixelSize;
    bool wrap = false;
    if (testAttribute(Qt::WA_Resized) || testAttribute(Qt::WA_LaidOut)) {
        const TextFit fit = ::fitText(font, text(), textArea().size());
        px = fit.font.pixelSize();
        wrap = fit.wrapped;
    }
    if (wrap != wrappedCaption) {
        wrappedCaption = wrap;
        update();
    }
    if (px == appliedPixelSize)
        return;
    appliedPixelSize = px;
    setStyleSheet(styleSheetFor(px));
}

void ColorButton::resizeEvent(QResizeEvent* e)
{
    fitText();
    QPushButton::resizeEvent(e);
}

void ColorButton::paintEvent(QPaintEvent* e)
{
    fitText();
    if (!wrappedCaption) {
        QPushButton::paintEvent(e);
        return;
    }
    // The style draws the button; the caption follows, broken to the text area's width.
    QStyleOptionButton opt;
    initStyleOption(&opt);
    paintWithWrappedText(this, QStyle::CE_PushButton, opt, textArea(), Qt::AlignCenter,
                         palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
}
