/*
 * Works out which digit each key shows by comparing screenshot pixels with digits drawn here, then
 * touches the keys through the Appliance. glyph() reduces a picture to a grid of lit cells,
 * readDigit() picks the closest reference, and readKeypad() accepts a reading once all ten digits
 * turned up. typeOnShuffledKeypad() relies on that reading, while typeOnCharacterKeypad() goes by
 * fixed key spacing and watches the text grow. Both touch the field first, since that brings the
 * keypad.
 */
#include "support/keypad.h"

#include "support/appliance.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace mmtest {

namespace {

constexpr QPoint kPasswordField{1000, 450};
constexpr QPoint kConfirm{795, 624};  // the password box's Confirm

// A light glyph's pixels within `box`, cut to their bounding box and scaled to a 12 x 16 grid.
QVector<bool> glyph(const QImage& img, const QRect& box)
{
    QRect bound;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (img.pixelColor(x, y).lightness() > 150)
                bound |= QRect(x, y, 1, 1);
    QVector<bool> out(12 * 16, false);
    if (bound.isEmpty())
        return out;
    for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 12; ++gx) {
            // Samples the middle of each cell: with a glyph 24 px wide, column 0 reads offset 1
            // and column 11 offset 23, so the sample never leaves the bounding box.
            const int x = bound.left() + (gx * bound.width() + bound.width() / 2) / 12;
            const int y = bound.top() + (gy * bound.height() + bound.height() / 2) / 16;
            out[gy * 12 + gx] = img.pixelColor(x, y).lightness() > 150;
        }
    return out;
}

// The digit a key at `centre` shows: the nearest of the ten digits drawn in the fonts the keys
// may use.
int readDigit(const QImage& screen, const QPoint& centre)
{
    // Drawn on the first call and kept: four families by ten digits give 40 grids, and refDigit
    // holds the digit at the same index.
    static QVector<QVector<bool>> refs;
    static QVector<int> refDigit;
    if (refs.isEmpty()) {
        for (const char* family : {"WenQuanYi Micro Hei", "DejaVu Sans", "Sans Serif", "Noto Sans"}) {
            for (int d = 0; d < 10; ++d) {
                QImage img(60, 60, QImage::Format_RGB32);
                img.fill(Qt::black);
                QPainter p(&img);
                p.setPen(Qt::white);
                QFont font(QString::fromLatin1(family));
                font.setPixelSize(27);
                p.setFont(font);
                p.drawText(img.rect(), Qt::AlignCenter, QString::number(d));
                p.end();
                refs << glyph(img, img.rect());
                refDigit << d;
            }
        }
    }
    const QVector<bool> g = glyph(screen, QRect(centre.x() - 25, centre.y() - 25, 50, 50));
    int best = -1, bestScore = 1 << 30;
    for (int r = 0; r < refs.size(); ++r) {
        int score = 0;
        for (int i = 0; i < g.size(); ++i)
            score += g[i] != refs[r][i] ? 1 : 0;
        // A tie keeps the earlier reference. Some digit always comes back, even for a crop without
        // light pixels, so a bad reading shows only in readKeypad().
        if (score < bestScore) {
            bestScore = score;
            best = refDigit[r];
        }
    }
    return best;
}

} // namespace

QVector<QPoint> keypadKeyCentres()
{
    QVector<QPoint> c;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            c << QPoint(800 + 106 * col, 769 + 76 * row);
    return c;
}

bool readKeypad(const QImage& screen, QVector<int>* digitAt)
{
    const QVector<QPoint> keys = keypadKeyCentres();
    digitAt->clear();
    for (int k = 0; k < 10; ++k)
        *digitAt << readDigit(screen, keys[k]);
    // Ten keys have to cover ten digits, so a digit read twice means another is missing. Success
    // therefore makes digitAt a permutation, in which indexOf() finds every digit.
    for (int d = 0; d < 10; ++d)
        if (!digitAt->contains(d))
            return false;
    return true;
}

bool typeOnShuffledKeypad(Appliance& app, const QString& code, QString* why)
{
    const QString shot = programDir() + QStringLiteral("/keypad.png");
    QVector<int> digitAt;
    bool read = false;
    // A touch lost on a busy machine: the field again.
    for (int touch = 0; touch < 3 && !read; ++touch) {
        if (!app.tap(kPasswordField.x(), kPasswordField.y(), 150))
            return false;
        read = app.waitForScreen(shot, [&](const QImage& s) { return readKeypad(s, &digitAt); }, 5000);
    }
    if (!read) {
        if (why) {
            QStringList seen;
            for (int v : digitAt)
                seen << QString::number(v);
            *why = QStringLiteral("keypad read as: ") + seen.join(QLatin1Char(' '));
        }
        return false;
    }
    const QVector<QPoint> keys = keypadKeyCentres();
    for (const QChar c : code) {
        // With 7 read at index 4, the touch goes to (800, 845). `code` must hold decimal digits
        // only, as digitValue() is -1 for others.
        const QPoint k = keys[digitAt.indexOf(c.digitValue())];
        // The display server hands the touches to the keypad in their order: no pause between.
        if (!app.tap(k.x(), k.y(), 150))
            return false;
    }
    // True means the touch on Confirm went through, not that the code was accepted.
    return app.tap(kConfirm.x(), kConfirm.y(), 150);
}

bool typeOnCharacterKeypad(Appliance& app, QPoint field, const QVector<int>& keyIds, const QString& pngPath)
{
    QPoint at(-1, -1);
    // Keeps the last origin in `at` between grabs. The x test stops two grabs without a keypad,
    // both (-1, -1), from counting as still.
    const auto keypadStill = [&](const QImage& s) {
        const QPoint now = characterKeypadOrigin(s);
        const bool same = now.x() >= 0 && now == at;
        at = now;
        return same;
    };
    if (!app.tap(field.x(), field.y()) || !app.waitForScreen(pngPath, keypadStill))
        return false;
    // How far right the field's dark pixels reach: each character moves that on by its width,
    // whether the blinking cursor after the text is drawn or not.
    const QRect box(field.x() - 122, field.y() - 20, 230, 40);
    // An empty field gives the column left of the box, so the first character counts as growth
    // too.
    const auto written = [&](const QImage& s) {
        for (int x = box.right(); x >= box.left(); --x)
            for (int y = box.top(); y <= box.bottom(); ++y)
                if (s.valid(x, y) && qGray(s.pixel(x, y)) < 128)
                    return x;
        return box.left() - 1;
    };
    for (const int id : keyIds) {
        // The grab of the preceding wait is still in pngPath and serves as the state before this
        // touch.
        const int before = written(QImage(pngPath));
        // Id 3 lies at (252, 42) from the origin; the y offset is the same for every id, so the
        // keys must share one row.
        const QPoint key = at + QPoint(10 + 70 * id + 32, 10 + 32);
        if (!app.tap(key.x(), key.y()) || !app.waitForScreen(pngPath, [&](const QImage& s) { return written(s) > before + 6; }))
            return false;
    }
    return true;
}

} // namespace mmtest
