// Draws the pictures the program loads from ./images/. They are this project's own drawings,
// made at build time:  imagegen <folder>  writes every picture into <folder>.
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

struct Picture {
    const char* name;
    std::function<QImage()> draw;
};

const Picture kPictures[] = {
    {"background.png", background},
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
