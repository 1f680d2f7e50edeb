#include "cameraorderrig.h"

#include "mainwin/rizudovezo.h"
#include "support/pixels.h"
#include "support/testsupport.h"

#include <QColor>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace cameraorder {

namespace {

const int kGrey[] = {250, 10, 130, 70, 190, 40, 220, 100};  // the picture of each camera
const QRgb kMenuGrey = qRgb(50, 47, 47);    // the side menu's and the dialogs' buttons
const QRgb kTitleBlue = qRgb(34, 71, 121);  // the settings dialog's title bar

bool dark(QRgb c) { return qGray(c) < 90; }
bool highlighted(QRgb c) { return qBlue(c) > qRed(c) + 60; }

double share(const QImage& s, const QRect& r, bool (*test)(QRgb))
{
    return double(mmtest::countPixels(s, r, test)) / (r.width() * r.height());
}

QString pictureOf(const mmtest::Appliance& app, int k)
{
    return app.path(QStringLiteral("grey%1.png").arg(k));
}

} // namespace

Rig::Rig(mmtest::Appliance& app, int cameras, const QString& galleryPrefix)
    : app_(app), cameras_(cameras), prefix_(galleryPrefix)
{
}

void Rig::setScenario()
{
    app_.options.cameras = cameras_;
    QStringList pictures;
    for (int k = 0; k < cameras_; ++k)
        pictures << pictureOf(app_, k);
    app_.options.scenario = [pictures](QJsonObject& root) {
        QJsonArray cams = root.value(QStringLiteral("cameras")).toArray();
        for (int k = 0; k < cams.size(); ++k) {
            QJsonObject c = cams.at(k).toObject();
            c[QStringLiteral("images")] = QJsonArray{pictures.at(k)};
            c[QStringLiteral("width")] = 640;
            c[QStringLiteral("height")] = 480;
            cams[k] = c;
        }
        root[QStringLiteral("cameras")] = cams;
    };
}

bool Rig::layPictures()
{
    for (int k = 0; k < cameras_; ++k) {
        QImage picture(640, 480, QImage::Format_Grayscale8);
        picture.fill(QColor(kGrey[k], kGrey[k], kGrey[k]));
        if (!picture.save(pictureOf(app_, k)))
            return false;
    }
    return true;
}

bool Rig::waitFor(const QString& name, const std::function<bool(const QImage&)>& shows, int timeoutMs)
{
    const QString outDir = mmtest::galleryDir();
    QDir().mkpath(outDir);
    const QString path = outDir + QLatin1Char('/') + prefix_ + name + QStringLiteral(".png");
    const bool shown = app_.waitForScreen(path, [&](const QImage& s) { return s.width() == 1920 && shows(s); }, timeoutMs);
    screen = QImage(path);
    return shown;
}

// The mean grey of a 40 x 40 square in the middle of the cell of `position`.
int Rig::cellGrey(const QImage& s, int position) const
{
    int cw = 0, ch = 0;
    // The views take the screen above the status strip (its top at 900 on this screen).
    const QVector<RiZuDovezo::Cell> cells = RiZuDovezo::cameraCells(1920, 900, cameras_, cameras_, &cw, &ch);
    const RiZuDovezo::Cell& c = cells.at(position);
    const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
    long sum = 0;
    for (int y = cy - 20; y < cy + 20; ++y)
        for (int x = cx - 20; x < cx + 20; ++x)
            sum += qGray(s.pixel(x, y));
    return int(sum / 1600);
}

int Rig::cameraOf(int grey) const
{
    for (int k = 0; k < cameras_; ++k)
        if (std::abs(grey - kGrey[k]) < 30)
            return k;
    return -1;
}

int Rig::cameraAt(int position) const
{
    return screen.isNull() ? -1 : cameraOf(cellGrey(screen, position));
}

bool Rig::everyCellLive(const QImage& s) const
{
    for (int p = 0; p < cameras_; ++p)
        if (cameraOf(cellGrey(s, p)) < 0)
            return false;
    return true;
}

// The middle band (16 pixels high) of a row of 50 centred at y, across the choice.
static QRect rowAt(int left, int y)
{
    return QRect(left + 364, y - 8, 152, 16);
}

bool Rig::noListOpen(const QImage& s) const
{
    for (int y : {top() + 35, top() + 85, top() + 95, top() + 145, top() + 155})
        if (share(s, rowAt(left(), y), highlighted) > 0.5)
            return false;
    return true;
}

bool Rig::openDialog()
{
    return app_.tap(400, 400) &&
           waitFor(QStringLiteral("menu"), [](const QImage& s) { return mmtest::colourShare(s, QRect(1690, 285, 220, 40), kMenuGrey) > 0.8; }) &&
           app_.tap(1800, 320) &&
           waitFor(QStringLiteral("settings"), [](const QImage& s) { return s.pixel(960, 88) == kTitleBlue; }) &&
           app_.tap(60 + 345 + 105, 65 + 845 + 45) &&
           waitFor(QStringLiteral("camerapage"),
                   [](const QImage& s) { return mmtest::colourShare(s, QRect(1615, 125, 35, 40), kMenuGrey) > 0.8; }) &&
           app_.tap(60 + 1550 + 100, 65 + 56 + 27) &&
           waitFor(QStringLiteral("dialog"), [&](const QImage& s) {
               return share(s, QRect(left() + 100, top() + 400, 350, 60), dark) > 0.95 &&
                      share(s, rowAt(left(), top() + 35), dark) < 0.5 && noListOpen(s);
           });
}

// A touch opens a choice's list over the dialog, rows of 50, its current item (highlighted) where
// the choice is. Each state is read off the share of a colour over a whole row of a choice, which
// its text covers only in part: a single pixel there can fall on a glyph.
bool Rig::choose(int position, int item)
{
    const int boxY = top() + 10 + 60 * position;
    bool open = false;
    for (int tries = 0; tries < 3 && !open; ++tries)
        open = app_.tap(left() + 360 + 80, boxY + 25)
            && waitFor(QStringLiteral("list%1").arg(position),
                       [&](const QImage& s) { return share(s, rowAt(left(), boxY + 25), highlighted) > 0.5; }, 5000);
    return open && app_.tap(left() + 360 + 80, boxY + 50 * (item - position) + 25) &&
           waitFor(QStringLiteral("chosen%1").arg(position), [&](const QImage& s) { return noListOpen(s); });
}

bool Rig::confirm()
{
    return app_.tap(left() + 30 + 245, top() + 490 + 25);
}

} // namespace cameraorder
