/*
 * Draws a pair of bars per hour with a legend, on the painter it is given. The widget keeps the
 * three lists; each modify call replaces one or two of them, recounts and asks for a repaint, and
 * paintEvent hands them to paintHistogram. That function works out its own bar count and maximum
 * from the lists, not from the widget's barCount and maxY.
 */
#include "stats/histogram.h"

#include "core/globals.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace {

const int kRowQualified = 589;
const int kRowAnomaly = 590;
const QColor kOkColour(0, 255, 0, 200);
const QColor kNgColour(255, 0, 0, 200);

// Starts at 0, so empty lists give 0. Values beyond the drawn hours count too.
int largest(const QList<int>& a, const QList<int>& b)
{
    int m = 0;
    for (int v : a)
        m = qMax(m, v);
    for (int v : b)
        m = qMax(m, v);
    return m;
}

} // namespace

HistogramGeometry histogramGeometry(int w, int h, int barCount, int maxY)
{
    HistogramGeometry g;
    // Of the 60 pixels, 20 lie under the axis and 40 above the tallest bar, clear of the legend.
    // For 1550 x 500, 12 hours and a maximum of 220: scale 2, slot 1510 / 13 = 116, half 58. A
    // maximum of 0 gives scale 0 instead of a division by zero.
    g.scale = maxY != 0 ? float(h - 60) / float(maxY) : 0.f;
    g.slot = (w - 40) / (barCount + 1);
    g.half = g.slot * 0.5f;
    return g;
}

void paintHistogram(QPainter& p, int W, int H, const QList<int>& hours, const QList<int>& ok,
                    const QList<int>& ng, const QString& okCaption, const QString& ngCaption)
{
    const int barCount = qMin(hours.size(), qMin(ok.size(), ng.size()));
    const HistogramGeometry geo = histogramGeometry(W, H, barCount, largest(ok, ng));
    const int half = int(geo.half);

    p.setPen(Qt::black);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(15);
    p.setFont(font);
    p.drawLine(0, H - 20, W, H - 20);
    p.drawLine(20, 40, 20, H);

    for (int i = 0; i < barCount; ++i) {
        const int xc = geo.center(i);
        const int left = int(xc - geo.half);
        p.drawLine(xc, H - 30, xc, H - 20);
        p.drawText(QRect(left, H - 20, geo.slot, 20), Qt::AlignCenter, QString::number(hours.at(i)));

        const int okH = int(ok.at(i) * geo.scale);
        p.fillRect(QRect(left, H - okH - 20, half, okH), kOkColour);
        // The value sits inside the top of its bar; for bars under 20 pixels it stays just above
        // the axis, off the hour labels. With H 500 a bar of 5 puts it at 460, not 475.
        p.drawText(QRect(left, qMin(H - 40, H - okH - 20), half, 20), Qt::AlignCenter, QString::number(ok.at(i)));

        const int ngH = int(ng.at(i) * geo.scale);
        p.fillRect(QRect(xc, H - ngH - 20, half, ngH), kNgColour);
        p.drawText(QRect(xc, qMin(H - 40, H - ngH - 20), half, 20), Qt::AlignCenter, QString::number(ng.at(i)));
    }

    // Legend: caption boxes of 100 pixels, wider when a caption needs it, in a size read at arm's
    // length.
    font.setPixelSize(20);
    // The painter holds its own copy of the font, so the new size has to be set again.
    p.setFont(font);
    const QFontMetrics fm(font);
    const int okW = qMax(100, fm.horizontalAdvance(okCaption) + 6);
    const int ngW = qMax(100, fm.horizontalAdvance(ngCaption) + 6);
    // The legend is laid out from right to left, each part placed from the left edge of the one
    // before.
    const int okLeft = W - 40 - okW;
    p.drawText(QRect(okLeft, 5, okW, 30), Qt::AlignCenter, okCaption);
    const int g = int(okLeft - (geo.half + 5));
    p.fillRect(QRect(g, 5, half, 30), kOkColour);
    p.drawText(QRect(g - 5 - ngW, 5, ngW, 30), Qt::AlignCenter, ngCaption);
    p.fillRect(QRect(int(g - 5 - ngW - (geo.half + 5)), 5, half, 30), kNgColour);
}

Histogram::Histogram(QWidget* parent, QList<int> h, QList<int> ok, QList<int> ng)
    : QWidget(parent), hours(h), okCounts(ok), ngCounts(ng)
{
    recount();
    setFixedSize(1550, 500);
}

void Histogram::clcMaxY()
{
    maxY = largest(okCounts, ngCounts);
}

void Histogram::recount()
{
    barCount = qMin(hours.size(), qMin(okCounts.size(), ngCounts.size()));
    clcMaxY();
}

void Histogram::modifyDataAxisX(QList<int> h)
{
    hours = h;
    recount();
    update();
}

void Histogram::modifyDataAxisY(QList<int> ok, QList<int> ng)
{
    okCounts = ok;
    ngCounts = ng;
    recount();
    update();
}

void Histogram::modifyDataAxisY1(QList<int> ok)
{
    okCounts = ok;
    recount();
    update();
}

void Histogram::modifyDataAxisY2(QList<int> ng)
{
    ngCounts = ng;
    recount();
    update();
}

void Histogram::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The captions are looked up at each paint, so a changed gLan shows at the next one.
    paintHistogram(p, width(), height(), hours, okCounts, ngCounts, gaLanStr[kRowQualified][gLan],
                   gaLanStr[kRowAnomaly][gLan]);
}
