#include "widgets/colorbutton.h"

#include "core/globals.h"

ColorButton::ColorButton(const QString& text, QWidget* parent, int size)
    : QPushButton(parent)
    , sizeClass(size)
{
    setText(text);
    setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:%1px;color:white;background-color:#322f2f;border-radius: 8px;}"
        "QPushButton:checked{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ed9d11, stop:1 #ff9900);}"
        "QPushButton:pressed{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ed9d11, stop:1 #ff9900);}"
        "QPushButton:disabled {  background-color: gray;   color: white; }")
                      .arg(fontPixelSize(size, gLan)));
    setAttribute(Qt::WA_StyledBackground, true);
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
