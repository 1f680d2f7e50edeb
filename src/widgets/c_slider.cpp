/*
 * Turns the point where a press on the slider is released into a value, snapping near both ends,
 * and gives a picture label a clicked signal on the left button's press.
 */
#include "widgets/c_slider.h"

#include <QMouseEvent>
#include <cmath>

C_Slider::C_Slider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setStyleSheet(QStringLiteral(
        "QSlider{border-color: #bcbcbc;}QSlider::groove:horizontal {border: 1px solid #999999;height: 10px}"
        "QSlider::handle:horizontal {width: 8px;background: rgb(0, 160, 230); margin: -7px -7px -7px -7px;"
        "border-radius: 1px;}"
        "QSlider::sub-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, "
        "stop:0 #439cf3, stop:0.25 #439cf3, stop:0.5 #439cf3, stop:1 #439cf3);}"
        "QSlider::add-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, "
        "stop:0 #bcbcbc, stop:0.25 #bcbcbc, stop:0.5 #bcbcbc, stop:1 #bcbcbc);}"));
}

C_Slider::~C_Slider() = default;

int C_Slider::valueAt(int x, int w, int minimum, int maximum)
{
    if (w <= 0)
        return minimum;  // a slider with no width has no position to jump to
    // With w = 500 and a range of 0 to 100, m is 10: x = 5 gives 0, 250 gives 50 and 495 gives
    // 100. Below 50 pixels m is 0 and only positions outside the slider are pulled to an end.
    const int m = w / 50;
    int pos;
    if (x > w - m)
        pos = w;
    else if (x >= m)
        pos = x;
    else
        pos = 0;
    // The range is widened to 64 bits first, as its product with pos can overflow an int.
    return int((qint64(maximum) - minimum) * pos / w + minimum);
}

void C_Slider::mouseReleaseEvent(QMouseEvent* e)
{
    if (width() > 0)
        setValue(valueAt(int(std::lround(e->localPos().x())), width(), minimum(), maximum()));
    // Sent at every release, even when the value stayed the same and valueChanged is silent.
    emit cChgValue(value());
    QSlider::mouseReleaseEvent(e);
}

Label::Label(QWidget* parent, QPixmap pixmap)
    : QLabel(parent)
{
    setScaledContents(true);
    setPixmap(pixmap);
}

Label::~Label() = default;

void Label::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(e);
}
