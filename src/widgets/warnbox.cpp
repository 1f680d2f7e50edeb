#include "widgets/warnbox.h"

#include "core/globals.h"
#include "core/leds.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/uifont.h"

#include <QPainter>
#include <algorithm>

namespace {
const int kBoxW = 750, kBoxH = 370;
const int kButtonW = 220, kButtonH = 100, kButtonBottom = 25;
const int kTextTop = 5, kTextGap = 15;  // the text's band: below the frame, above Confirm
const int kSide = 10;                   // the text keeps this far from either side of the frame
} // namespace

QPointer<QWidget> WarnBox::column;

void paintBoxBackground(QPainter& p, const QRect& box)
{
    if (gpPixmapBG && !gpPixmapBG->isNull())
        p.drawPixmap(box, *gpPixmapBG);
}

void declareBoxBackground(QWidget* box)
{
    box->setAttribute(Qt::WA_OpaquePaintEvent, gpPixmapBG && !gpPixmapBG->isNull() && !gpPixmapBG->hasAlphaChannel());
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
    : StandingBox(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    declareBoxBackground(this);
    confirmButton = new ColorButton(gaLanStr[121][gLan], this, 3);
    confirmButton->setFixedSize(kButtonW, kButtonH);
    connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);
    place();
}

WarnBox::~WarnBox() = default;

void WarnBox::setText(const QString& text)
{
    message = text;
    if (isVisible())
        place();
    update();
}

QRect WarnBox::freeArea()
{
    QRect free(0, 0, gShowW, gShowH);
    if (column && column->isVisible()) {
        const QRect c = column->geometry();
        // The column stands at one edge: the box takes the wider part beside it.
        if (c.left() - free.left() >= free.right() - c.right())
            free.setRight(c.left() - 1);
        else
            free.setLeft(c.right() + 1);
    }
    return free;
}

namespace {

// The message with each line too wide for `width` at WarnBox::kMinLineSize broken after its
// colons: a reason ("camera 1 detection 1 not judged: template 3 cannot be read (...): resample")
// then keeps its parts whole on lines of their own, where a break at the box's width would fall
// inside a word, or anywhere in a Japanese phrase.
QString brokenAtColons(const QString& message, int width)
{
    const QFontMetrics fm(uiFont(WarnBox::kMinLineSize));
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (fm.horizontalAdvance(line) <= width)
            continue;
        QString out;
        for (int i = 0; i < line.size(); ++i) {
            out += line[i];
            const bool colon = line[i] == QChar(0xFF1A) || (line[i] == QLatin1Char(':') && line.mid(i + 1, 1) == QLatin1String(" "));
            if (colon && i + 1 < line.size()) {
                if (line[i] == QLatin1Char(':'))
                    ++i;  // the blank after it
                out += QLatin1Char('\n');
            }
        }
        line = out;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString WarnBox::shownText(int width) const
{
    const QFont own = fittedFont(uiFont(40), message, QSize(width, 1 << 20));
    return own.pixelSize() >= kMinLineSize && textFits(own, message, QSize(width, 1 << 20)) ? message
                                                                                            : brokenAtColons(message, width);
}

QSize WarnBox::fittedSize() const
{
    const QRect free = freeArea();
    const int maxW = std::max(kBoxW, free.width() - 20), maxH = std::max(kBoxH, free.height() - 20);
    const QFont full = uiFont(40);
    const int w = std::clamp(textExtent(full, message).width() + 2 * (kSide + 5) + 10, kBoxW, maxW);
    // The lines at the size that fits the width, stacked above Confirm.
    const int room = w - 2 * (kSide + 5);
    const QString shown = shownText(room);
    const QFont fitted = fittedFont(full, shown, QSize(room, 1 << 20));
    const int h = std::clamp(kTextTop + 5 + textExtent(fitted, shown).height() + kTextGap + kButtonH + kButtonBottom + 5, kBoxH, maxH);
    return QSize(w, h);
}

void WarnBox::place()
{
    const QRect free = freeArea();
    const QSize size = fittedSize();
    setGeometry(QRect(QPoint(free.left() + (free.width() - size.width()) / 2, free.top() + (free.height() - size.height()) / 2), size));
    confirmButton->move((size.width() - kButtonW) / 2, size.height() - kButtonBottom - kButtonH);
}

QRect WarnBox::textBand() const
{
    return QRect(QPoint(kSide + 5, kTextTop + 5), QPoint(width() - 1 - kSide - 5, confirmButton->geometry().top() - kTextGap));
}

QVector<BoxedText> WarnBox::paintedTexts() const
{
    const QRect band = textBand();
    // Its own lines, smaller, before lines broken inside a word or a Japanese phrase.
    const QString shown = shownText(band.width());
    const QFont own = fittedFont(uiFont(40), shown, band.size());
    if (own.pixelSize() >= kMinLineSize && textFits(own, shown, band.size()))
        return {BoxedText{shown, own, band, Qt::AlignCenter, false}};
    return {boxedText(shown, uiFont(40), band, Qt::AlignCenter)};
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
    place();
    raise();  // over the pages of the window it is part of, or the window it stands over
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
