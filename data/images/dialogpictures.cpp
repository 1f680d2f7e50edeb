// Draws the pictures of the dialogs and spare widgets, this project's own drawings made at build
// time:
//     dialogpictures <images folder> <resource folder>
// writes the pictures the widgets load from ./images/ into the images folder, and the pictures
// they name by resource path (":/...") into the resource folder together with toolkit.qrc,
// which lists them for the resource compiler. The busy animation is an animated GIF, written
// here because Qt reads GIF but does not write it.
#include "canvas.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVector>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// A ring of dots, the brightest at step, the others fading behind it.
void spinner(QPainter& p, QSizeF size, int step, int dots, const QColor& colour)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal radius = size.width() * 0.36, dot = size.width() * 0.09;
    for (int i = 0; i < dots; ++i) {
        const int age = (step - i + dots) % dots;
        QColor c = colour;
        c.setAlphaF(1.0 - 0.8 * age / dots);
        p.setBrush(c);
        const qreal a = 2 * M_PI * i / dots - M_PI / 2;
        p.drawEllipse(centre + QPointF(std::cos(a), std::sin(a)) * radius, dot, dot);
    }
}

// The busy dialog's picture.
QImage waitPicture()
{
    QImage img = transparent(64, 64);
    QPainter p(&img);
    spinner(p, img.size(), 0, 12, QColor(0x00, 0xbc, 0xd4));
    return img;
}

// A round badge with a white mark: a tick (ok) or a cross.
QImage badge(int size, const QColor& fill, bool tick)
{
    QImage img = transparent(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    const qreal s = size;
    p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (tick) {
        const QPointF mark[] = {{s * 0.27, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.74, s * 0.34}};
        p.drawPolyline(mark, 3);
    } else {
        p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
    }
    return img;
}

// The check box indicator of the network dialogs, empty or ticked.
QImage checkIndicator(bool checked)
{
    QImage img = transparent(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(checked ? QColor(0x00, 0xbc, 0xd4) : QColor(0, 0, 0, 0));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 4, 4);
    if (checked) {
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF mark[] = {{8, 16}, {14, 22}, {24, 10}};
        p.drawPolyline(mark, 3);
    }
    return img;
}

QImage radioIndicator(bool checked)
{
    QImage img = transparent(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0xbc, 0xd4));
        p.drawEllipse(QRectF(9, 9, 14, 14));
    }
    return img;
}

// A filled triangle pointing right or down.
QImage triangle(int size, bool down, const QColor& colour)
{
    QImage img = transparent(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const qreal s = size;
    QPainterPath path;
    if (down) {
        path.moveTo(s * 0.2, s * 0.3);
        path.lineTo(s * 0.8, s * 0.3);
        path.lineTo(s * 0.5, s * 0.75);
    } else {
        path.moveTo(s * 0.3, s * 0.2);
        path.lineTo(s * 0.75, s * 0.5);
        path.lineTo(s * 0.3, s * 0.8);
    }
    path.closeSubpath();
    p.drawPath(path);
    return img;
}

// A chevron pointing up or down (the editable combo box's arrows).
QImage chevron(bool up)
{
    QImage img = transparent(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x34, 0x49, 0x5e), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal tip = up ? 8 : 16, back = up ? 16 : 8;
    const QPointF mark[] = {{5, back}, {12, tip}, {19, back}};
    p.drawPolyline(mark, 3);
    return img;
}

// The close cross of the scrollable message box.
QImage fork()
{
    QImage img = transparent(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 12), QPointF(28, 28));
    p.drawLine(QPointF(28, 12), QPointF(12, 28));
    return img;
}

// ---- animated GIF ---------------------------------------------------------------------------

// Codes packed least significant bit first, as GIF wants them.
class BitWriter {
public:
    void put(int code, int width)
    {
        acc_ |= quint32(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes.append(char(acc_ & 0xff));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void flush()
    {
        if (bits_ > 0)
            bytes.append(char(acc_ & 0xff));
        acc_ = 0;
        bits_ = 0;
    }
    QByteArray bytes;

private:
    quint32 acc_ = 0;
    int bits_ = 0;
};

void put16(QByteArray& out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Image data of one frame of 16-colour indices. Every index goes out as a literal code and a
// clear code follows every 12 of them, so the decoder's table never outgrows 5-bit codes: valid
// LZW without the compression, which is plenty for a small icon.
QByteArray lzwLiterals(const QByteArray& indices)
{
    const int minCodeSize = 4, clear = 16, end = 17, width = 5;
    BitWriter w;
    for (int i = 0; i < indices.size(); ++i) {
        if (i % 12 == 0)
            w.put(clear, width);
        w.put(quint8(indices[i]), width);
    }
    w.put(end, width);
    w.flush();
    QByteArray out;
    out.append(char(minCodeSize));
    for (int pos = 0; pos < w.bytes.size(); pos += 255) {
        const QByteArray block = w.bytes.mid(pos, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    return out;
}

// The status icon's busy animation: 12 frames of a turning ring of dots, index 0 transparent.
QByteArray waitAnimation()
{
    const int size = 35, frames = 12;
    // Palette: 0 transparent, 1..15 the dot colour at rising strength over white.
    QVector<QRgb> palette(16, qRgb(255, 255, 255));
    for (int i = 1; i < 16; ++i) {
        const double a = i / 15.0;
        palette[i] = qRgb(int(255 - a * (255 - 0x34)), int(255 - a * (255 - 0x98)), int(255 - a * (255 - 0xdb)));
    }
    QByteArray gif("GIF89a");
    put16(gif, size);
    put16(gif, size);
    gif.append(char(0xf3));  // global colour table of 16 entries
    gif.append(char(0));
    gif.append(char(0));
    for (QRgb c : palette) {
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    gif.append(QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19));  // loop forever
    for (int f = 0; f < frames; ++f) {
        QImage img = transparent(size, size);
        {
            QPainter p(&img);
            spinner(p, img.size(), f, frames, QColor(0x34, 0x98, 0xdb));
        }
        QByteArray indices;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int alpha = qAlpha(img.pixel(x, y));
                indices.append(char(alpha < 24 ? 0 : qBound(1, (alpha * 15 + 127) / 255, 15)));
            }
        }
        gif.append(QByteArray("\x21\xf9\x04\x09", 4));  // restore to background, transparency on
        put16(gif, 8);                                    // 80 ms a frame
        gif.append(char(0));                              // transparent index
        gif.append(char(0));
        gif.append(char(0x2c));
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, size);
        put16(gif, size);
        gif.append(char(0));
        gif.append(lzwLiterals(indices));
    }
    gif.append(char(0x3b));
    return gif;
}

struct Picture {
    const char* name;
    std::function<QByteArray()> draw;
};

QByteArray png(const QImage& img)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

const Picture kImages[] = {
    {"wait.png", [] { return png(waitPicture()); }},
    {"error.png", [] { return png(badge(60, QColor(0xe5, 0x39, 0x35), false)); }},
    {"CheckBox1.png", [] { return png(checkIndicator(false)); }},
    {"CheckBox2.png", [] { return png(checkIndicator(true)); }},
};

const Picture kResources[] = {
    {"wait.gif", waitAnimation},
    {"right.png", [] { return png(badge(35, QColor(0x43, 0xa0, 0x47), true)); }},
    {"error.png", [] { return png(badge(35, QColor(0xe5, 0x39, 0x35), false)); }},
    {"fork.png", [] { return png(fork()); }},
    {"go-down.png", [] { return png(chevron(false)); }},
    {"go-up.png", [] { return png(chevron(true)); }},
    {"img/Resources/RadioBox1.png", [] { return png(radioIndicator(false)); }},
    {"img/Resources/RadioBox2.png", [] { return png(radioIndicator(true)); }},
    {"img/Resources/RightTriangle.png", [] { return png(triangle(30, false, Qt::white)); }},
    {"img/Resources/DownTriangle.png", [] { return png(triangle(30, true, Qt::white)); }},
};

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "dialogpictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialogpictures <images folder> <resource folder>\n");
        return 2;
    }
    const QString images = QString::fromLocal8Bit(argv[1]);
    const QString resources = QString::fromLocal8Bit(argv[2]);
    for (const Picture& pic : kImages) {
        if (!write(images + QLatin1Char('/') + QLatin1String(pic.name), pic.draw()))
            return 1;
    }
    QByteArray qrc("<RCC>\n  <qresource prefix=\"/\">\n");
    for (const Picture& pic : kResources) {
        if (!write(resources + QLatin1Char('/') + QLatin1String(pic.name), pic.draw()))
            return 1;
        qrc += QByteArray("    <file>") + pic.name + "</file>\n";
    }
    qrc += "  </qresource>\n</RCC>\n";
    return write(resources + QStringLiteral("/toolkit.qrc"), qrc) ? 0 : 1;
}
