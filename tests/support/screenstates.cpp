#include "support/screenstates.h"

#include "support/appliance.h"
#include "support/keypad.h"
#include "widgets/uifont.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <cstdlib>

namespace mmtest {

namespace {

int grey(const QImage& s, int x, int y)
{
    return s.valid(x, y) ? qGray(s.pixel(x, y)) : -1;
}

bool white(QRgb c)
{
    return qRed(c) >= 245 && qGreen(c) >= 245 && qBlue(c) >= 245;
}

// A button's grey face, not a box's blue ground.
bool buttonFace(QRgb rgb)
{
    const QColor c = QColor::fromRgb(rgb);
    return std::abs(c.blue() - c.red()) <= 8 && c.lightness() > 25 && c.lightness() < 90;
}

const int kMinBoxW = 700, kMinBoxH = 300;

// Share of the pixels of row y between x0 and x1 (inclusive) that `is` holds for.
template <typename Is>
double rowShare(const QImage& s, int y, int x0, int x1, Is is)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        n += is(s.pixel(x, y)) ? 1 : 0;
    return double(n) / double(x1 - x0 + 1);
}

// The frame whose inside starts below row y between x0 and x1 (the row white, the one below
// not): both sides white beside the inside down to the bottom edge, a white row across, at least
// kMinBoxH below. What lies outside the frame (a white picture beside it) plays no part. Null
// when the run is no such frame.
QRect frameFrom(const QImage& s, int y, int x0, int x1)
{
    if (x0 < 1 || x1 + 1 >= s.width())
        return {};
    int bottom = y + 1;
    while (bottom + 1 < s.height() && white(s.pixel(x0 - 1, bottom)) && white(s.pixel(x1 + 1, bottom))
           && rowShare(s, bottom, x0, x1, white) < 0.95)
        ++bottom;
    if (bottom - y < kMinBoxH || rowShare(s, bottom, x0, x1, white) < 0.95)
        return {};
    // The frame's own width outside its inside, at most 6 px on each side.
    const auto outward = [&](int x, int yy, int dx, int dy) {
        int n = 0;
        while (n < 6 && s.valid(x + dx * (n + 1), yy + dy * (n + 1)) && white(s.pixel(x + dx * (n + 1), yy + dy * (n + 1))))
            ++n;
        return n;
    };
    const int mid = (y + bottom) / 2, centre = (x0 + x1) / 2;
    return QRect(QPoint(x0 - 1 - outward(x0 - 1, mid, -1, 0), y - outward(centre, y, 0, -1)),
                 QPoint(x1 + 1 + outward(x1 + 1, mid, 1, 0), bottom + outward(centre, bottom, 0, 1)));
}

// The buttons along the foot of `frame`: runs of button face at least 150 px wide in the lower
// part of the box, grouped by their left end, each group at least 20 rows high.
QVector<QRect> buttonsIn(const QImage& s, const QRect& frame)
{
    QVector<QRect> found;
    const int top = std::max(frame.top() + 8, frame.bottom() - 200);
    for (int y = top; y < frame.bottom() - 4; ++y) {
        int x = frame.left() + 6;
        while (x < frame.right() - 5) {
            if (!buttonFace(s.pixel(x, y))) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 < frame.right() - 5 && buttonFace(s.pixel(end + 1, y)))
                ++end;
            if (end - x + 1 >= 150) {
                const QRect run(QPoint(x, y), QPoint(end, y));
                bool joined = false;
                for (QRect& b : found)
                    if (std::abs(b.left() - x) <= 6 && y - b.bottom() <= 40) {
                        b = b.united(run);
                        joined = true;
                        break;
                    }
                if (!joined)
                    found.push_back(run);
            }
            x = end + 1;
        }
    }
    QVector<QRect> buttons;
    for (const QRect& b : found)
        if (b.height() >= 20)
            buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    return buttons;
}

} // namespace

namespace {

// The face of the toolkit's buttons, #322f2f, as every screen paints it.
bool buttonFaceExact(QRgb c)
{
    return (c & 0xffffff) == (qRgb(50, 47, 47) & 0xffffff);
}

// Whether every pixel of row y from x0 to x1 (inclusive) is a button's face.
bool faceRun(const QImage& s, int y, int x0, int x1)
{
    for (int x = x0; x <= x1; ++x)
        if (!buttonFaceExact(s.pixel(x, y)))
            return false;
    return true;
}

// Whether r (a button's face) carries a light caption across its middle: at least `minInk` light
// pixels, whose middle lies within a fifth of r's width of r's centre.
bool captionCentred(const QImage& s, const QRect& r, int minInk = 30)
{
    int ink = 0;
    qint64 sumX = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(s.pixel(x, y)) >= 170) {
                ++ink;
                sumX += x;
            }
    return ink >= minInk && std::abs(int(sumX / ink) - r.center().x()) <= r.width() / 5;
}

// The button faces of one column [x0, x1]: runs of rows whose edges on both sides are face (a
// caption as wide as the button leaves its outermost pixels), heights within [minH, maxH], each
// with its caption; top to bottom.
QVector<QRect> buttonColumn(const QImage& s, int x0, int x1, int minH, int maxH)
{
    QVector<QRect> out;
    // The outermost pixels but one: a caption fitted to its button's width leaves them free; the
    // rounded corners take them in the first and last four rows only.
    const int m = 1, strip = 2;
    if (x0 < 0 || x1 >= s.width() || x1 - x0 < 60)
        return out;
    int top = -1;
    for (int y = 0; y <= s.height(); ++y) {
        const bool face = y < s.height() && faceRun(s, y, x0 + m, x0 + m + strip) && faceRun(s, y, x1 - m - strip, x1 - m);
        if (face && top < 0)
            top = y;
        if (!face && top >= 0) {
            const QRect r(QPoint(x0, top), QPoint(x1, y - 1));
            if (r.height() >= minH && r.height() <= maxH && captionCentred(s, r.adjusted(m + strip + 1, 0, -m - strip - 1, 0)))
                out.push_back(r);
            top = -1;
        }
    }
    return out;
}

} // namespace

QVector<QRect> sideMenuButtons(const QImage& shot)
{
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    // Rows of 76 px, 64 px on a 1024 x 768 screen (they end above the corner labels there).
    constexpr int kMenuW = 240, kButtonH = 76, kSmallButtonH = 64;
    const QVector<QRect> faces = buttonColumn(s, s.width() - kMenuW, s.width() - 1, kSmallButtonH - 12, kButtonH + 4);
    // The buttons stand one below the other, a pixel apart: the longest such stack is the menu.
    QVector<QRect> best, stack;
    for (const QRect& r : faces) {
        if (!stack.isEmpty() && r.top() - stack.last().bottom() > 10)
            stack.clear();
        stack.push_back(r);
        if (stack.size() > best.size())
            best = stack;
    }
    return best.size() >= 5 ? best : QVector<QRect>();
}

bool sideMenuShown(const QImage& s)
{
    return !sideMenuButtons(s).isEmpty();
}

QVector<QRect> settingsPageButtons(const QImage& shot)
{
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    // The runs of face of at least 100 px across row y.
    const auto runsOf = [&s](int y) {
        QVector<QPair<int, int>> runs;
        for (int x = 0; x < s.width();) {
            if (!buttonFaceExact(s.pixel(x, y))) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 < s.width() && buttonFaceExact(s.pixel(end + 1, y)))
                ++end;
            if (end - x + 1 >= 100)
                runs.push_back({x, end});
            x = end + 1;
        }
        return runs;
    };
    const auto span = [](const QVector<QPair<int, int>>& runs) {
        int n = 0;
        for (const auto& r : runs)
            n += r.second - r.first;
        return n;
    };
    // From the foot up: the first row that crosses six faces of at least 100 px, side by side and
    // evenly spaced; their whole width a few rows higher, above the rounded corners; each then
    // followed up and down as long as its edges stay face.
    for (int y = s.height() - 1; y >= 0; --y) {
        QVector<QPair<int, int>> runs = runsOf(y);
        if (runs.size() != 6)
            continue;
        for (int up = y - 1; up >= std::max(0, y - 12); --up) {
            const QVector<QPair<int, int>> wider = runsOf(up);
            if (wider.size() == 6 && span(wider) > span(runs))
                runs = wider;
        }
        QVector<QRect> buttons;
        for (const auto& run : runs) {
            const QVector<QRect> column = buttonColumn(s, run.first, run.second, 60, 100);
            for (const QRect& r : column)
                if (r.top() <= y && r.bottom() >= y)
                    buttons.push_back(r);
        }
        if (buttons.size() != 6)
            continue;
        bool even = true;
        for (int i = 1; i < 6; ++i)
            even = even && std::abs(buttons[i].top() - buttons[0].top()) <= 2
                && std::abs(buttons[i].width() - buttons[0].width()) <= 4
                && std::abs((buttons[i].left() - buttons[i - 1].left()) - (buttons[1].left() - buttons[0].left())) <= 4;
        if (even)
            return buttons;
    }
    return {};
}

QRect settingsTitleBand(const QImage& shot)
{
    const QVector<QRect> buttons = settingsPageButtons(shot);
    if (buttons.isEmpty())
        return {};
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    // Across the buttons' span, twenty places a row: most of them the band's blue (the title's
    // and the version's letters take a few).
    const int x0 = buttons.first().left(), x1 = buttons.last().right();
    const auto blueRow = [&](int y) {
        int blue = 0;
        for (int i = 0; i < 20; ++i) {
            const QColor c = s.pixelColor(x0 + (x1 - x0) * i / 19, y);
            blue += c.blue() >= c.red() + 40 && c.blue() >= 60 ? 1 : 0;
        }
        return blue >= 12;
    };
    for (int y = 0; y < buttons.first().top() - 300; ++y) {
        int end = y;
        while (end < buttons.first().top() && blueRow(end))
            ++end;
        if (end - y >= 40)
            return QRect(QPoint(x0, y), QPoint(x1, end - 1));
        y = end;
    }
    return {};
}

bool settingsShown(const QImage& s)
{
    return !settingsTitleBand(s).isNull();
}

QRect settingsScrollBar(const QImage& shot)
{
    const QRect band = settingsTitleBand(shot);
    if (band.isNull())
        return {};
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    const int top = band.bottom() + 1, bottom = settingsPageButtons(s).first().top() - 1;
    const QRgb track = qRgb(246, 248, 248) & 0xffffff;
    // The rightmost column whose track colour runs over most of the page's height.
    for (int x = s.width() - 1; x >= s.width() - 80; --x) {
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            n += (s.pixel(x, y) & 0xffffff) == track ? 1 : 0;
        if (n < (bottom - top) / 3)
            continue;
        int left = x;
        while (left > 0 && x - left < 80) {
            int m = 0;
            for (int y = top; y <= bottom; ++y)
                m += (s.pixel(left - 1, y) & 0xffffff) == track ? 1 : 0;
            if (m < (bottom - top) / 3)
                break;
            --left;
        }
        return QRect(QPoint(left, top), QPoint(x, bottom));
    }
    return {};
}

QRect findText(const QImage& shot, const QString& text, int pixelSize, const QRect& within, double minScore,
               double* score)
{
    if (score)
        *score = 0;
    const QFont font = uiFont(pixelSize);  // the toolkit's family, by the name fontconfig knows
    const QFontMetrics fm(font);
    QImage drawn(fm.horizontalAdvance(text) + 8, fm.height() + 8, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(drawn.rect(), Qt::AlignCenter, text);
    }
    drawn = drawn.convertToFormat(QImage::Format_Grayscale8);
    // The template is the ink with a margin of two pixels of ground.
    QRect ink;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qGray(drawn.pixel(x, y)) < 200)
                ink |= QRect(x, y, 1, 1);
    if (ink.isEmpty())
        return {};
    const QImage tpl = drawn.copy(ink.adjusted(-2, -2, 2, 2));
    const QRect area = (within.isNull() ? shot.rect() : within) & shot.rect();
    if (area.width() < tpl.width() || area.height() < tpl.height())
        return {};
    const QImage part = shot.copy(area).convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat img(part.height(), part.width(), CV_8UC1, const_cast<uchar*>(part.constBits()), size_t(part.bytesPerLine()));
    const cv::Mat pattern(tpl.height(), tpl.width(), CV_8UC1, const_cast<uchar*>(tpl.constBits()), size_t(tpl.bytesPerLine()));
    // A little blur on both: the glyphs' hinting differs a pixel here and there between the
    // appliance's screen and this process's drawing.
    cv::Mat softImg, softPattern, scores;
    cv::GaussianBlur(img, softImg, cv::Size(3, 3), 0);
    cv::GaussianBlur(pattern, softPattern, cv::Size(3, 3), 0);
    cv::matchTemplate(softImg, softPattern, scores, cv::TM_CCOEFF_NORMED);
    double low = 0, high = 0;
    cv::Point lowAt, highAt;
    cv::minMaxLoc(scores, &low, &high, &lowAt, &highAt);
    // Light text on a dark face matches the dark drawing inverted.
    const bool inverted = -low > high;
    const double best = inverted ? -low : high;
    const cv::Point at = inverted ? lowAt : highAt;
    if (score)
        *score = best;
    if (best < minScore)
        return {};
    return QRect(area.topLeft() + QPoint(at.x, at.y), tpl.size());
}

BoxOnScreen boxOnScreen(const QImage& shot)
{
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    // The frame's top edge where its inside starts: a row white over at least kMinBoxW pixels
    // whose row below is not.
    for (int y = 0; y + kMinBoxH < s.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        const QRgb* below = reinterpret_cast<const QRgb*>(s.constScanLine(y + 1));
        for (int x = 0; x < s.width(); ++x) {
            if (!white(line[x]) || white(below[x]))
                continue;
            int end = x;
            while (end + 1 < s.width() && white(line[end + 1]) && !white(below[end + 1]))
                ++end;
            if (end - x + 1 >= kMinBoxW) {
                const QRect frame = frameFrom(s, y, x, end);
                if (!frame.isNull())
                    return BoxOnScreen{frame, buttonsIn(s, frame)};
            }
            x = end;
        }
    }
    return {};
}

QPoint boxButton(const QImage& s, int n)
{
    const BoxOnScreen box = boxOnScreen(s);
    return n >= 0 && n < box.buttons.size() ? box.buttons[n].center() : QPoint(-1, -1);
}

bool tapBoxButton(const Appliance& app, const QString& pngPath, int n)
{
    if (!app.screenshot(pngPath))
        return false;
    const QPoint at = boxButton(QImage(pngPath), n);
    return at.x() >= 0 && app.tap(at.x(), at.y());
}

bool confirmMessageBox(const Appliance& app, const QString& pngPath, int timeoutMs)
{
    return app.waitForScreen(pngPath, messageShown, timeoutMs) && tapBoxButton(app, pngPath)
        && app.waitForScreen(pngPath, [](const QImage& s) { return !messageShown(s); }, timeoutMs);
}

bool tapUntilShown(const Appliance& app, QPoint at, const QString& pngPath,
                   const std::function<bool(const QImage&)>& shows)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (app.screenshot(pngPath) && shows(QImage(pngPath)))
            return true;
        if (!app.tap(at.x(), at.y()))
            return false;
        if (app.waitForScreen(pngPath, shows, 10000))
            return true;
    }
    return false;
}

bool openAdvancedPage(Appliance& app, const QString& pngPath, QString* why)
{
    const auto fail = [why](const char* step) {
        if (why && why->isEmpty())
            *why = QString::fromLatin1(step);
        return false;
    };
    if (!tapUntilShown(app, QPoint(400, 400), pngPath, sideMenuShown))
        return fail("the side menu did not show");
    // Opening loads every camera's settings before the dialog shows.
    if (!tapUntilShown(app, QPoint(1800, 320), pngPath, settingsShown))
        return fail("the settings did not open");
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!tapUntilShown(app, QPoint(1410, 955), pngPath, passwordBoxShown))
            return fail("no password box");
        if (typeOnShuffledKeypad(app, QStringLiteral("6294"), why)) {
            if (why)
                why->clear();
            return app.waitForScreen(pngPath, advancedPageShown) || fail("the advanced page did not open");
        }
        // The password box's Cancel; the box goes before its button is tapped again.
        if (!app.tap(1125, 624) || !app.waitForScreen(pngPath, [](const QImage& s) { return !passwordBoxShown(s); }))
            return fail("the password box stayed after Cancel");
    }
    return false;
}

bool questionShown(const QImage& s)
{
    const BoxOnScreen box = boxOnScreen(s);
    return !box.frame.isNull() && box.buttons.size() == 2;
}

bool messageShown(const QImage& s)
{
    const BoxOnScreen box = boxOnScreen(s);
    if (box.frame.isNull() || box.buttons.size() != 1)
        return false;
    // Confirm stands in the middle of the box's foot.
    return std::abs(box.buttons[0].center().x() - box.frame.center().x()) <= 10;
}

bool passwordBoxShown(const QImage& s)
{
    return grey(s, 1000, 450) > 200;
}

bool advancedPageShown(const QImage& s)
{
    // Inside both fields in every language: the labels before them differ in width.
    return settingsShown(s) && grey(s, 1330, 204) > 240 && grey(s, 1600, 204) > 240;
}

bool semiAutoTicked(const QImage& s)
{
    if (!s.valid(1010, 257))
        return false;
    const QColor tick = s.pixelColor(1010, 257);
    return tick.green() > tick.red() + 60 && tick.green() > tick.blue() + 40;
}

QPoint characterKeypadOrigin(const QImage& shot)
{
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    const QRgb face = qRgb(200, 251, 240) & 0xffffff;
    for (int y = 0; y < s.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        for (int x = 0; x < s.width(); ++x)
            if ((line[x] & 0xffffff) == face)
                return QPoint(x - 1, y - 1);
    }
    return QPoint(-1, -1);
}

QRect changedArea(const QImage& before, const QImage& after, const QRect& area)
{
    QRect r;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (before.pixel(x, y) != after.pixel(x, y))
                r |= QRect(x, y, 2, 2);
    return r;
}

QRect waitForStillChange(Appliance& app, const QString& pngPath, const QImage& before, const QRect& area, QSize least)
{
    QRect shown;
    app.waitForScreen(pngPath, [&](const QImage& s) {
        const QRect now = changedArea(before, s, area);
        const bool still = now == shown && now.width() > least.width() && now.height() > least.height();
        shown = now;
        return still;
    });
    return shown;
}

} // namespace mmtest
