// Draws the pictures the program loads from ./images/. They are this project's own drawings,
// made at build time:  imagegen <folder>  writes every picture into <folder>.
#include "canvas.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

// The shared background of boxes, dialogs and the start-up screen: a dark slate-blue gradient
// with fine diagonal hatching, dark enough for red and white text on it.
QImage background()
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0.0, QColor(0x2a, 0x36, 0x48));
    g.setColorAt(1.0, QColor(0x10, 0x17, 0x22));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 10), 1));
    for (int x = -img.height(); x < img.width(); x += 24)
        p.drawLine(x, img.height(), x + img.height(), 0);
    QRadialGradient glow(img.width() / 2.0, img.height() * 0.4, img.width() * 0.6);
    glow.setColorAt(0.0, QColor(0x4a, 0x6f, 0x9a, 60));
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(img.rect(), glow);
    return img;
}

// Pictures of the editors and sliders. Each is drawn large enough to be scaled down cleanly
// into the sizes the widgets give them.

// A rounded rectangle filled with a gradient from `from` to `to` along the line `along`, with a
// two-pixel rim.
void gradientRect(QPainter& p, const QRectF& r, const QLineF& along, const QColor& from, const QColor& to,
                  const QColor& rim, qreal radius)
{
    QLinearGradient g(along.p1(), along.p2());
    g.setColorAt(0.0, from);
    g.setColorAt(1.0, to);
    p.setBrush(g);
    p.setPen(QPen(rim, 2));
    p.drawRoundedRect(r, radius, radius);
}

// The tick of a checked check box, drawn on the white the box puts under it.
QImage checkMark()
{
    QImage img = transparent(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x1e, 0x8e, 0x3e), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF tick[] = {{14, 33}, {27, 46}, {51, 18}};
    p.drawPolyline(tick, 3);
    return img;
}

// The step buttons of the date and time fields: a white chevron on a round blue key.
QImage arrowKey(bool right)
{
    QImage img = transparent(60, 60);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    gradientRect(p, QRectF(3, 3, 54, 54), QLineF(0, 0, 0, 60), QColor(0x4a, 0x90, 0xd9), QColor(0x23, 0x5a, 0x9c),
                 QColor(0x16, 0x3a, 0x66), 10);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal tip = right ? 38 : 22, back = right ? 24 : 36;
    const QPointF chevron[] = {{back, 17}, {tip, 30}, {back, 43}};
    p.drawPolyline(chevron, 3);
    return img;
}

// The value box of the pixmap slider: a dark inset field with a light rim.
QImage valueBox()
{
    QImage img = transparent(100, 54);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x14, 0x1c, 0x26));
    p.setPen(QPen(QColor(0x9a, 0xb4, 0xcc), 2));
    p.drawRoundedRect(QRectF(1, 1, 98, 52), 8, 8);
    return img;
}

// A horizontal bar with rounded ends, lit from above.
QImage bar(const QColor& top, const QColor& bottom, const QColor& rim)
{
    QImage img = transparent(600, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    gradientRect(p, QRectF(1, 1, 598, 38), QLineF(0, 0, 0, 40), top, bottom, rim, 12);
    return img;
}

// The empty track and the filled part of a slider.
QImage sliderTrack()
{
    return bar(QColor(0x5a, 0x62, 0x6c), QColor(0x3a, 0x40, 0x48), QColor(0x22, 0x26, 0x2b));
}

QImage sliderFill()
{
    return bar(QColor(0xff, 0xb3, 0x3b), QColor(0xe0, 0x7b, 0x00), QColor(0x9c, 0x55, 0x00));
}

// The thumb: an upright light knob with grip lines.
QImage sliderThumb()
{
    QImage img = transparent(24, 60);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    gradientRect(p, QRectF(1, 1, 22, 58), QLineF(0, 0, 24, 0), QColor(0xf4, 0xf6, 0xf8), QColor(0xb8, 0xc2, 0xcc),
                 QColor(0x50, 0x5a, 0x64), 6);
    p.setPen(QPen(QColor(0x70, 0x7a, 0x84), 2));
    for (int y : {24, 30, 36})
        p.drawLine(7, y, 17, y);
    return img;
}

// The zoom slider's button: a green chevron pointing where the slider goes.
QImage toggleIcon(bool hide)
{
    QImage img = transparent(50, 70);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0xff, 0x00), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal tip = hide ? 14 : 36, back = hide ? 34 : 16;
    const QPointF chevron[] = {{back, 15}, {tip, 35}, {back, 55}};
    p.drawPolyline(chevron, 3);
    return img;
}

// The ROI editor's show/hide button: a double arrow across, to move the column to the other
// screen edge; white, orange while checked.
QImage showHideIcon(bool checked)
{
    QImage img = transparent(110, 50);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = checked ? QColor(0xff, 0x99, 0x00) : QColor(0xff, 0xff, 0xff);
    p.setPen(QPen(colour, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(14, 25), QPointF(96, 25));
    const QPointF left[] = {{30, 11}, {14, 25}, {30, 39}};
    const QPointF right[] = {{80, 11}, {96, 25}, {80, 39}};
    p.drawPolyline(left, 3);
    p.drawPolyline(right, 3);
    return img;
}

// The main window's help button: a green question mark in a ring, 70 x 70.
QImage helpIcon()
{
    QImage img = transparent(70, 70);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0xff, 0x00), 5));
    p.setBrush(QColor(0x10, 0x30, 0x10, 200));
    p.drawEllipse(QRectF(4, 4, 62, 62));
    QFont f;
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 70, 70), Qt::AlignCenter, QStringLiteral("?"));
    return img;
}

// The title band of the full-screen pages: a deep blue band, lighter at the top, with a thin
// bright line along its lower edge. Stretched over the page's width.
QImage titleBand()
{
    QImage img(1920, 50, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0.0, QColor(0x2f, 0x5f, 0x9c));
    g.setColorAt(1.0, QColor(0x14, 0x2c, 0x52));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, img.height() - 2, img.width(), 2), QColor(0x6f, 0xa8, 0xe8));
    return img;
}

// The separator under a section heading: a line that fades out towards its right end.
QImage separatorLine()
{
    QImage img = transparent(900, 5);
    QPainter p(&img);
    QLinearGradient g(0, 0, img.width(), 0);
    g.setColorAt(0.0, QColor(0x8f, 0xc4, 0xff, 230));
    g.setColorAt(1.0, QColor(0x8f, 0xc4, 0xff, 20));
    p.fillRect(QRect(0, 1, img.width(), 3), g);
    return img;
}

// The side menu's logo, 240 x 96: a mould's two halves closing on a part beside the name.
QImage logo()
{
    QImage img = transparent(240, 96);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    gradientRect(p, QRectF(2, 2, 236, 92), QLineF(0, 0, 0, 96), QColor(0x24, 0x3b, 0x55), QColor(0x12, 0x1e, 0x2c),
                 QColor(0x4a, 0x90, 0xd9), 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xb4, 0xcc));
    p.drawRect(QRectF(16, 22, 20, 52));
    p.drawRect(QRectF(58, 22, 20, 52));
    p.setBrush(QColor(0xff, 0x99, 0x00));
    p.drawRoundedRect(QRectF(39, 36, 16, 24), 4, 4);
    QFont f;
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xe8, 0xf0, 0xf8));
    p.drawText(QRectF(88, 14, 146, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MOULD"));
    p.setPen(QColor(0x00, 0xff, 0x00));
    p.drawText(QRectF(88, 46, 146, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MONITOR"));
    return img;
}

// The archive disk of the status strip, 50 x 50: a USB stick with its plug.
QImage disk()
{
    QImage img = transparent(50, 50);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x16, 0x3a, 0x66), 2));
    p.setBrush(QColor(0xc8, 0xd2, 0xdc));
    p.drawRect(QRectF(17, 3, 16, 12));
    p.setBrush(QColor(0x4a, 0x90, 0xd9));
    p.drawRoundedRect(QRectF(11, 14, 28, 33), 5, 5);
    p.setBrush(QColor(0x00, 0xff, 0x00));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(21, 34, 8, 8));
    return img;
}

// The level lamps of the status strip, 70 x 80, drawn by the board's level: the board switches an
// output on at level 0, so OUT1.png (level 0, output on) is lit green and OUT0.png (level 1,
// output off) dark grey; the alarm output's lamp lit is red (OUTALARM.png). The lamp fills the
// upper 58 pixels: the strip writes the signal's name into the box's lower part.
enum class Lamp { Off, On, Alarm };

QImage lamp(Lamp kind)
{
    QImage img = transparent(70, 80);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = kind == Lamp::On ? QColor(0x10, 0xe0, 0x30)
        : kind == Lamp::Alarm           ? QColor(0xf0, 0x20, 0x20)
                                        : QColor(0x4c, 0x52, 0x5a);
    const QColor rim = kind == Lamp::On ? QColor(0x06, 0x70, 0x18)
        : kind == Lamp::Alarm          ? QColor(0x80, 0x08, 0x08)
                                       : QColor(0x22, 0x26, 0x2b);
    QRadialGradient g(QPointF(32, 26), 30);
    g.setColorAt(0.0, face.lighter(kind == Lamp::Off ? 115 : 130));
    g.setColorAt(1.0, face);
    p.setBrush(g);
    p.setPen(QPen(rim, 4));
    p.drawEllipse(QRectF(9, 3, 52, 52));
    return img;
}

// The network settings' icons, 64 x 64 in white for the grey rows and buttons: the card row's
// edit button (a pencil), a wifi card's mark (three arcs over a dot) and the refresh button (a
// circling arrow).
QImage pencil()
{
    QImage img = transparent(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(32, 32);
    p.rotate(45);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(QColor(0xf1, 0xc2, 0x32));
    p.drawRect(QRectF(-7, -26, 14, 40));
    const QPointF tip[] = {{-7, 14}, {7, 14}, {0, 27}};
    p.setBrush(Qt::white);
    p.drawPolygon(tip, 3);
    return img;
}

QImage wifiMark()
{
    QImage img = transparent(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    for (int r : {12, 24, 36})
        p.drawArc(QRectF(32 - r, 54 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 54), 3, 3);
    return img;
}

QImage refreshArrow()
{
    QImage img = transparent(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(12, 12, 40, 40), 100 * 16, 290 * 16);
    const QPointF head[] = {{24, 2}, {38, 12}, {24, 22}};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(head, 3);
    return img;
}

struct Picture {
    const char* name;
    std::function<QImage()> draw;
};

const Picture kPictures[] = {
    {"background.png", background},
    {"check.png", checkMark},
    {"left.png", [] { return arrowKey(false); }},
    {"right.png", [] { return arrowKey(true); }},
    {"edit.png", valueBox},
    {"sliderd.png", sliderTrack},
    {"slideru.png", sliderFill},
    {"slidert.png", sliderThumb},
    {"hide.png", [] { return toggleIcon(true); }},
    {"show.png", [] { return toggleIcon(false); }},
    {"help.png", helpIcon},
    {"logo2.png", logo},
    {"disk.png", disk},
    {"OUT0.png", [] { return lamp(Lamp::Off); }},
    {"OUT1.png", [] { return lamp(Lamp::On); }},
    {"OUTALARM.png", [] { return lamp(Lamp::Alarm); }},
    {"ShowHide.png", [] { return showHideIcon(false); }},
    {"ShowHideChecked.png", [] { return showHideIcon(true); }},
    {"title.png", titleBand},
    {"line.png", separatorLine},
    {"modify.png", pencil},
    {"wifi.png", wifiMark},
    {"Rotate.png", refreshArrow},
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagegen <folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    for (const Picture& pic : kPictures) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(pic.name);
        if (!pic.draw().save(path)) {
            std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
