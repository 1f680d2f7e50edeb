/*
 * Turns the integer position of a slider into a decimal value, shows it and reports it through
 * updateValue. Every change of position, by hand or from setValue, passes through updateLabel,
 * which also restarts the reset timer. When the timer runs out, setToMinValue moves the slider
 * back by the same path. The owner can set scale and the slider's range directly, as both are
 * public.
 */
#include "widgets/floatslider.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {

const int kResetMs = 30000;

QIcon buttonIcon(const QString& path, const QSize& size)
{
    // A missing picture gives an empty icon, so a null pixmap is never scaled. The relative paths
    // depend on the working directory.
    const QPixmap pm(path);
    return pm.isNull() ? QIcon() : QIcon(pm.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

FloatSlider::FloatSlider(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);

    valueLabel = new QLabel(QStringLiteral("0.00"), this);
    valueLabel->setAlignment(Qt::AlignCenter);
    // On a dark band: the slider stands over the camera picture.
    valueLabel->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#00FF00;background-color:rgba(0,0,0,220);}"));
    layout->addWidget(valueLabel, 0, Qt::AlignCenter);

    toggleButton = new QPushButton(this);
    toggleButton->setFixedSize(25, 35);
    toggleButton->setIconSize(toggleButton->size());
    // The slider does not exist yet; showToggleIcon takes a null slider as shown, which matches
    // its first state.
    showToggleIcon();
    layout->addWidget(toggleButton, 0, Qt::AlignCenter);
    connect(toggleButton, &QPushButton::clicked, this, [this] {
        // isHidden tells only whether the slider itself was hidden; isVisible would also be false
        // whenever a parent is not on screen.
        slider->setVisible(slider->isHidden());
        showToggleIcon();
    });

    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 100);
    slider->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(slider, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->setContentsMargins(0, 0, 0, 0);
    // The slider gets what label and button leave, less 10: the two gaps between the three.
    layout->setSpacing(5);

    setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{border:0px solid #bbb;}"
        "QSlider::sub-page:horizontal{border-image:url(./images/slideru.png);background:rgb(90,49,255);"
        "border-radius:2px;margin-top:8px;margin-bottom:8px;}"
        "QSlider::add-page:horizontal{border-image:url(./images/sliderd.png);background:rgb(255,255, 255);"
        "border:0px solid #777;border-radius:2px;margin-top:9px;margin-bottom:9px;}"
        "QSlider::handle:horizontal{border-image:url(./images/slidert.png);background:rgb(193,204,208);"
        "width:25px;border:1px solid rgb(193,204,208);border-radius:2px;margin-top:1px;margin-bottom:1px;}"));

    connect(slider, &QSlider::valueChanged, this, &FloatSlider::updateLabel);
    resetTimer = new QTimer(this);
    resetTimer->setInterval(kResetMs);
    resetTimer->setSingleShot(true);
    connect(resetTimer, &QTimer::timeout, this, &FloatSlider::setToMinValue);
}

FloatSlider::~FloatSlider() = default;

void FloatSlider::showToggleIcon()
{
    // The icon tells what a click does: hide a visible slider, show a hidden one.
    const bool shown = slider == nullptr || !slider->isHidden();
    toggleButton->setIcon(buttonIcon(shown ? QStringLiteral("./images/hide.png") : QStringLiteral("./images/show.png"),
                                     toggleButton->size()));
}

float FloatSlider::divisor() const
{
    // A scale of 0 would divide by zero; the position is then the value.
    return scale != 0.0f ? scale : 1.0f;
}

void FloatSlider::updateLabel(int position)
{
    // With scale 10, position 25 gives 2.50.
    value = float(position) / divisor();
    valueLabel->setText(QString::number(double(value), 'f', 2));
    startTimer();
    emit updateValue(value);
}

void FloatSlider::setValue(float v)
{
    // The position is cut to a whole number: 2.57 at scale 10 moves the slider to 25. If that
    // changes the position, updateLabel runs first and emits 2.5; the lines below then put back
    // the exact 2.57. If the position stays the same, nothing is emitted and the timer is not
    // restarted.
    slider->setValue(int(v * divisor()));
    valueLabel->setText(QString::number(double(v), 'f', 2));
    value = v;
}

void FloatSlider::setToMinValue()
{
    // Moving back restarts the timer once more through updateLabel; at the next timeout the
    // position no longer changes, so the timer stays stopped.
    setValue(float(slider->minimum()) / divisor());
}

void FloatSlider::startTimer()
{
    resetTimer->start();
}

void FloatSlider::showEvent(QShowEvent* e)
{
    // The width is fixed at each showing: 400 pixels with a 60 pixel label and the 25 pixel button
    // leave 305. qMax avoids a negative size in a narrow widget.
    slider->setFixedSize(qMax(0, width() - valueLabel->width() - toggleButton->width() - 10), height());
    QWidget::showEvent(e);
}
