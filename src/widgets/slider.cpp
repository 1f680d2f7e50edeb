#include "widgets/slider.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/uifont.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <limits>

namespace {

// Left edges of the value box and of the track, and the widths the track leaves to the rest.
const int kValueBoxX = 135;
const int kTrackX = 315;
const int kTrackMargins = 395;

void drawPicture(QPainter& p, const QRect& r, const QPixmap* pm)
{
    if (pm && !pm->isNull() && r.width() > 0 && r.height() > 0)
        p.drawPixmap(r, *pm);
}

} // namespace

Slider::Slider(int min, int max, int pageStep, int value, QWidget* parent, const QString& caption)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    setObjectName(caption);
    setMinimum(min);
    setMaximum(max);
    setPageStep(pageStep);
    setValue(value);

    plusButton = new ColorButton(QStringLiteral("+ 1"), this, 3);
    minusButton = new ColorButton(QStringLiteral("- 1"), this, 3);
    for (ColorButton* b : {plusButton, minusButton}) {
        b->setFixedSize(70, 41);
        b->SetRepeat();
    }
    connect(plusButton, &QPushButton::clicked, this, &Slider::Add);
    connect(minusButton, &QPushButton::clicked, this, &Slider::Sub);

    valueEdit = new Edit(Edit::EditPadParentUp1 | 1, this, 1);
    valueEdit->setGeometry(0, 0, 0, 60);
    connect(valueEdit, &QLineEdit::textChanged, this, &Slider::SetText);
}

Slider::~Slider() = default;

void Slider::Reset(int min, int max, int pageStep, int value, const QString& caption)
{
    setObjectName(caption);
    setMinimum(min);
    setMaximum(max);
    setPageStep(pageStep);
    setValue(value);
    pressX = pressY = -1;
    update();
}

void Slider::Add()
{
    setValue(value() + 1);
}

void Slider::Sub()
{
    setValue(value() - 1);
}

void Slider::SetText(const QString& text)
{
    // Opening the keypad empties the box before any key is typed; an operator who walks away
    // then keeps the value.
    if (text.isEmpty())
        return;
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    // A number beyond int becomes the largest int; the base clamps it to the maximum.
    setValue(ok ? int(qMin<uint>(v, uint(std::numeric_limits<int>::max()))) : 0);
}

int Slider::fillLength() const
{
    const int span = maximum() - minimum();
    if (span <= 0 || fillWidth <= 0)
        return 0;
    return int(float(value() - minimum()) / float(span) * float(fillWidth));
}

void Slider::resizeEvent(QResizeEvent* e)
{
    trackWidth = width() - kTrackMargins;
    fillOffset = int(0.03 * trackWidth);
    fillWidth = int(trackWidth * 0.93);
    const int y = (height() - 28) / 2 - 6;
    minusButton->move(240, y);
    plusButton->move(width() - plusButton->width(), y);
    QAbstractSlider::resizeEvent(e);
}

QVector<BoxedText> Slider::paintedTexts() const
{
    const int h = height();
    const QFont font = uiFont(30);
    return {boxedText(objectName(), font, QRect(QPoint(0, 0), QPoint(119, h - 1)), Qt::AlignLeft | Qt::AlignVCenter),
            boxedText(QString::number(value()), font, QRect(QPoint(kValueBoxX, 3), QPoint(234, h - 4)), Qt::AlignCenter)};
}

void Slider::paintEvent(QPaintEvent*)
{
    const int h = height();
    QPainter p(this);
    p.setPen(Qt::green);
    const QVector<BoxedText> texts = paintedTexts();
    // The caption on a dark band of its own: the ROI panel's sliders stand over the camera picture,
    // where green alone is lost on a light part.
    const BoxedText& caption = texts[0];
    const QFontMetrics fm(caption.font);
    const QRect ink = fm.boundingRect(caption.box, caption.alignment | (caption.wrapped ? Qt::TextWordWrap : 0), caption.text);
    if (!caption.text.isEmpty())
        p.fillRect(ink.adjusted(-4, -1, 4, 1) & rect(), QColor(0, 0, 0, 220));
    drawBoxedText(p, caption);

    drawPicture(p, QRect(kValueBoxX, 3, 100, h - 6), gpPixmapEdit);
    drawBoxedText(p, texts[1]);

    drawPicture(p, QRect(kTrackX, 3, trackWidth, h - 6), gpPixmapSliderd);
    const int fill = fillLength();
    drawPicture(p, QRect(kTrackX + fillOffset, 11, fill, h - 22), gpPixmapSlideru);

    thumbX = kTrackX + fillOffset + fill;
    thumbY = 3;
    thumbW = 10;
    thumbH = h - 6;
    drawPicture(p, QRect(thumbX, thumbY, thumbW, thumbH), gpPixmapSlidert);
}

void Slider::mousePressEvent(QMouseEvent* e)
{
    const int x = qRound(e->localPos().x());
    // A 50 px grab zone around the thumb; a press elsewhere on the track does nothing.
    if (x >= thumbX - 20 && x <= thumbX + thumbW + 19) {
        pressX = x;
        pressY = qRound(e->localPos().y());
    } else {
        pressX = pressY = -1;
    }
}

void Slider::mouseMoveEvent(QMouseEvent* e)
{
    if (pressX <= 0 || fillWidth <= 0)
        return;
    const int x = qRound(e->localPos().x());
    // Slow drags add up: the anchor stays until the movement makes a whole step.
    const int delta = int(float(x - pressX) / float(fillWidth) * float(maximum() - minimum()));
    if (delta == 0)
        return;
    setValue(value() + delta);
    pressX = x;
    pressY = qRound(e->localPos().y());
}

void Slider::mouseReleaseEvent(QMouseEvent* e)
{
    pressX = pressY = -1;
    const int x = qRound(e->localPos().x());
    if (x >= kValueBoxX && x <= 214) {
        // The value box: the hidden editor becomes the current editor and the keypad opens.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(valueEdit, &focusIn);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(valueEdit, &release);
    }
}
