#include "widgets/warnbox.h"

#include "core/globals.h"
#include "core/leds.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/uifont.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
const int kBoxW = 750, kBoxH = 370;

void centre(QWidget* w)
{
    w->setGeometry(gShowW / 2 - kBoxW / 2, gShowH / 2 - kBoxH / 2, kBoxW, kBoxH);
}
} // namespace

void paintBoxBackground(QPainter& p, const QRect& box)
{
    if (gpPixmapBG && !gpPixmapBG->isNull())
        p.drawPixmap(box, *gpPixmapBG);
}

BoxedText boxText(const QString& text, const QRect& band, int alignment)
{
    // The frame is 5 px wide; the text keeps as much again from it.
    const int side = 10;
    return boxedText(text, uiFont(40), band.adjusted(side, 0, -side, 0), alignment);
}

const QColor kBoxMessageColour(255, 90, 90);

void paintBoxText(QPainter& p, const BoxedText& text)
{
    p.setPen(kBoxMessageColour);
    // No word wrap: the line breaks of the text make the lines.
    drawBoxedText(p, text);
}

void paintBoxFrame(QPainter& p, const QRect& box)
{
    QPen pen(Qt::white);
    pen.setWidth(5);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(0, 0), QPoint(box.width() - 2, box.height() - 2)));
}

WarnBox::WarnBox(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    centre(this);
    confirmButton = new ColorButton(gaLanStr[121][gLan], this, 3);
    confirmButton->setFixedSize(220, 100);
    connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(20);
    layout->addWidget(confirmButton, 0, Qt::AlignCenter);
    layout->addStretch(3);
}

WarnBox::~WarnBox() = default;

void WarnBox::setText(const QString& text)
{
    message = text;
}

QVector<BoxedText> WarnBox::paintedTexts() const
{
    return {boxText(message, QRect(QPoint(0, 5), QPoint(width() - 1, (2 * (height() - 1) + 2) / 3 + 4)),
                    Qt::AlignCenter)};
}

void WarnBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBoxBackground(p, rect());
    for (const BoxedText& t : paintedTexts())
        paintBoxText(p, t);
    paintBoxFrame(p, rect());
}

void WarnBox::showEvent(QShowEvent* e)
{
    confirmButton->setText(gaLanStr[confirmRow][gLan]);
    centre(this);
    raise();  // inside the main window: over the page or dialog that has something to say
    // Every message wakes a dark screen, which then stays lit for a full screen-off period.
    if (gpWin && gpWin->backlightOff != 0) {
        LCDOnOff(1);
        if (gpWPara && gpWPara->screenOffTime > 0)
            gpWin->backlightTimer->start(gpWPara->screenOffTime * 1000);
    }
    QDialog::showEvent(e);
}

void WarnBox::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
}
