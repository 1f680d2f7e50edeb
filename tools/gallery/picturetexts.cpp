// The gallery's own definitions of QPainter's text-drawing functions: calls from the program (and
// from Qt's widgets) reach these first; a text drawn on a picture is noted under the picture's
// cache key, and every call goes on to Qt's own function, found behind this one with dlsym.
// Painting on widgets is left to the paint recorder, which sees those texts itself.
#include "picturetexts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextOption>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <opencv2/imgproc.hpp>

namespace {

QHash<qint64, QVector<PictureText>>& store()
{
    static QHash<qint64, QVector<PictureText>> s;
    return s;
}

int quietDepth = 0;

// The texts a copy of a picture (QImage::copy) shows, by the copy's serial number: the number stays
// while the copy is painted on in place (its cache key does not), as the program does when it
// empties a text's band in its copy.
QHash<qint64, QVector<PictureText>>& copies()
{
    static QHash<qint64, QVector<PictureText>> s;
    return s;
}
qint64 serialOf(const QImage& image) { return image.cacheKey() >> 32; }

// Whether a text no longer shows in `image`: the middle of its ink is of one colour (the program
// painted its band over it), or the ink lies outside the image.
bool erased(const QImage& image, const PictureText& t)
{
    const QRect ink = t.transform.mapRect(t.ink).toAlignedRect() & image.rect();
    if (ink.isEmpty())
        return true;
    const QRect middle = ink.adjusted(ink.width() / 10, ink.height() / 4, -ink.width() / 10, -ink.height() / 4);
    const QRect look = middle.isEmpty() ? ink : middle;
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int y = look.top(); y <= look.bottom(); ++y)
        for (int x = look.left(); x <= look.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
    constexpr int kPlain = 12;  // what the picture's compression leaves of a band painted even
    return hi[0] - lo[0] <= kPlain && hi[1] - lo[1] <= kPlain && hi[2] - lo[2] <= kPlain;
}

// An image's pixels, by where they are: a scaled copy is made into a buffer (OpenCV's) before an
// image wraps it, so the copy is known by its pixels, not by its cache key. Another image may come
// to lie where one was: a few of its pixels, sampled when it was noted, tell it is still the same.
struct Pixels {
    const uchar* bits;
    int width, height;
    bool operator==(const Pixels& o) const { return bits == o.bits && width == o.width && height == o.height; }
};
uint qHash(const Pixels& p, uint seed = 0) { return ::qHash(quintptr(p.bits), seed) ^ uint(p.width * 31 + p.height); }

// 32-bit pixels sampled over the picture (its bytes where each pixel takes fewer).
quint64 fingerprint(const Pixels& p, int bytesPerPixel)
{
    quint64 h = 1469598103934665603ull;
    const qint64 bytes = qint64(p.width) * p.height * bytesPerPixel;
    for (int k = 0; k < 64 && bytes > 0; ++k) {
        h ^= p.bits[(bytes - 1) * k / 63];
        h *= 1099511628211ull;
    }
    return h;
}

// The picture (cache key) whose texts an image's pixels show, and the scale of the copy.
struct Shows {
    qint64 key;
    double sx, sy;
    quint64 print;
    int bytesPerPixel;
};
QHash<Pixels, Shows>& byPixels()
{
    static QHash<Pixels, Shows> s;
    return s;
}

Pixels pixelsOf(const QImage& image) { return {image.constBits(), image.width(), image.height()}; }

// What the pixels show, where they are still those noted.
const Shows* shownBy(const Pixels& p)
{
    const auto it = byPixels().constFind(p);
    if (it == byPixels().constEnd() || !p.bits || fingerprint(p, it->bytesPerPixel) != it->print)
        return nullptr;
    return &*it;
}

void note(const Pixels& p, int bytesPerPixel, qint64 key, double sx, double sy)
{
    if (p.bits)
        byPixels()[p] = {key, sx, sy, fingerprint(p, bytesPerPixel), bytesPerPixel};
}

// `to` is a copy of what shows `shown` (`from` pixels) scaled: it shows the same texts, scaled.
void scaledCopy(const Shows* shown, const Pixels& from, const Pixels& to, int bytesPerPixel)
{
    byPixels().remove(to);
    if (!shown || !to.bits || from.width <= 0 || from.height <= 0)
        return;
    note(to, bytesPerPixel, shown->key, shown->sx * to.width / from.width, shown->sy * to.height / from.height);
}

template <typename Fn>
Fn qtOwn(const char* symbol)
{
    void* f = dlsym(RTLD_NEXT, symbol);
    if (!f) {
        std::fprintf(stderr, "gallery: Qt's %s not found: %s\n", symbol, dlerror());
        std::abort();
    }
    return reinterpret_cast<Fn>(f);
}

// The picture the painter draws on, 0 for any other device.
qint64 pictureKey(const QPainter* p)
{
    const QPaintDevice* d = p->device();
    if (!d || quietDepth > 0)
        return 0;
    if (d->devType() == QInternal::Image)
        return static_cast<const QImage*>(d)->cacheKey();
    if (d->devType() == QInternal::Pixmap)
        return static_cast<const QPixmap*>(d)->cacheKey();
    return 0;
}

void note(const QPainter* p, qint64 key, const QString& text, const QRectF& ink,
          std::function<void(QPainter&)> draw)
{
    if (text.trimmed().isEmpty())
        return;
    PictureText t;
    t.text = text;
    t.font = p->font();
    t.colour = p->pen().color();
    const int dpi = p->device()->logicalDpiY();
    t.pixelSize = t.font.pixelSize() > 0 ? t.font.pixelSize() : t.font.pointSizeF() * (dpi > 0 ? dpi : 96) / 72.0;
    t.transform = p->transform();
    t.ink = ink;
    const QFont font = t.font;
    t.draw = [font, draw](QPainter& q) {
        q.setFont(font);
        draw(q);
    };
    store()[key].append(t);
}

QFontMetricsF metrics(const QPainter* p)
{
    return QFontMetricsF(p->font(), p->device());
}

int optionFlags(const QTextOption& o)
{
    return int(o.alignment()) | (o.wrapMode() == QTextOption::NoWrap ? 0 : int(Qt::TextWordWrap));
}

} // namespace

namespace picturetexts {

QVector<PictureText> of(qint64 key)
{
    return store().value(key);
}

QVector<PictureText> of(const QImage& image)
{
    const auto it = store().constFind(image.cacheKey());
    const auto copied = copies().constFind(serialOf(image));
    if (it != store().constEnd() || copied != copies().constEnd()) {
        QVector<PictureText> texts;
        if (copied != copies().constEnd())
            for (const PictureText& t : *copied)
                if (!erased(image, t))
                    texts << t;
        if (it != store().constEnd())
            texts << *it;
        return texts;
    }
    const Shows* seen = shownBy(pixelsOf(image));
    if (!seen)
        return {};
    QVector<PictureText> texts = store().value(seen->key);
    const QTransform scale = QTransform::fromScale(seen->sx, seen->sy);
    for (PictureText& t : texts)
        t.transform = t.transform * scale;
    return texts;
}

void sameAs(const QImage& shown, const QImage& painted)
{
    const auto it = store().constFind(painted.cacheKey());
    if (it == store().constEnd())
        return;
    store()[shown.cacheKey()] = *it;
    copies().remove(serialOf(shown));  // what it shows is what was painted, not a copy's
    note(pixelsOf(shown), shown.depth() / 8, shown.cacheKey(), 1.0, 1.0);
}

Quiet::Quiet() { ++quietDepth; }
Quiet::~Quiet() { --quietDepth; }

} // namespace picturetexts

void QPainter::drawText(const QPointF& p, const QString& s)
{
    if (const qint64 key = pictureKey(this))
        note(this, key, s, metrics(this).tightBoundingRect(s).translated(p), [p, s](QPainter& q) { q.drawText(p, s); });
    static const auto own = qtOwn<void (*)(QPainter*, const QPointF&, const QString&)>("_ZN8QPainter8drawTextERK7QPointFRK7QString");
    own(this, p, s);
}

void QPainter::drawText(const QPointF& p, const QString& s, int tf, int justificationPadding)
{
    if (const qint64 key = pictureKey(this))
        note(this, key, s, metrics(this).tightBoundingRect(s).translated(p), [p, s](QPainter& q) { q.drawText(p, s); });
    static const auto own = qtOwn<void (*)(QPainter*, const QPointF&, const QString&, int, int)>("_ZN8QPainter8drawTextERK7QPointFRK7QStringii");
    own(this, p, s, tf, justificationPadding);
}

void QPainter::drawText(const QRectF& r, int flags, const QString& s, QRectF* br)
{
    if (const qint64 key = pictureKey(this))
        note(this, key, s, metrics(this).boundingRect(r, flags, s), [r, flags, s](QPainter& q) { q.drawText(r, flags, s); });
    static const auto own = qtOwn<void (*)(QPainter*, const QRectF&, int, const QString&, QRectF*)>("_ZN8QPainter8drawTextERK6QRectFiRK7QStringPS0_");
    own(this, r, flags, s, br);
}

void QPainter::drawText(const QRect& r, int flags, const QString& s, QRect* br)
{
    if (const qint64 key = pictureKey(this))
        note(this, key, s, metrics(this).boundingRect(QRectF(r), flags, s),
             [r, flags, s](QPainter& q) { q.drawText(r, flags, s); });
    static const auto own = qtOwn<void (*)(QPainter*, const QRect&, int, const QString&, QRect*)>("_ZN8QPainter8drawTextERK5QRectiRK7QStringPS0_");
    own(this, r, flags, s, br);
}

void QPainter::drawText(const QRectF& r, const QString& s, const QTextOption& o)
{
    if (const qint64 key = pictureKey(this))
        note(this, key, s, metrics(this).boundingRect(r, optionFlags(o), s), [r, s, o](QPainter& q) { q.drawText(r, s, o); });
    static const auto own = qtOwn<void (*)(QPainter*, const QRectF&, const QString&, const QTextOption&)>("_ZN8QPainter8drawTextERK6QRectFRK7QStringRK11QTextOption");
    own(this, r, s, o);
}

QImage QImage::scaled(const QSize& size, Qt::AspectRatioMode aspect, Qt::TransformationMode mode) const
{
    static const auto own = qtOwn<QImage (*)(const QImage*, const QSize&, Qt::AspectRatioMode, Qt::TransformationMode)>(
        "_ZNK6QImage6scaledERK5QSizeN2Qt15AspectRatioModeENS3_18TransformationModeE");
    QImage copy = own(this, size, aspect, mode);
    // A picture painted with texts, or one that shows them.
    const Shows painted{cacheKey(), 1.0, 1.0, 0, 0};
    const Shows* shown = store().contains(cacheKey()) ? &painted : shownBy(pixelsOf(*this));
    scaledCopy(shown, pixelsOf(*this), pixelsOf(copy), std::max(1, copy.depth() / 8));
    return copy;
}

QImage QImage::copy(const QRect& rect) const
{
    static const auto own = qtOwn<QImage (*)(const QImage*, const QRect&)>("_ZNK6QImage4copyERK5QRect");
    QImage copy = own(this, rect);
    if (quietDepth > 0 || copy.isNull())
        return copy;
    // The copy shows the texts this picture shows, where they lie in the part copied.
    QVector<PictureText> texts = picturetexts::of(*this);
    if (texts.isEmpty()) {
        copies().remove(serialOf(copy));
        return copy;
    }
    const QPoint from = rect.isNull() ? QPoint() : rect.topLeft();
    for (PictureText& t : texts)
        t.transform = t.transform * QTransform::fromTranslate(-from.x(), -from.y());
    copies()[serialOf(copy)] = texts;
    return copy;
}

void cv::resize(cv::InputArray src, cv::OutputArray dst, cv::Size size, double fx, double fy, int interpolation)
{
    static const auto own = qtOwn<void (*)(cv::InputArray, cv::OutputArray, cv::Size, double, double, int)>(
        "_ZN2cv6resizeERKNS_11_InputArrayERKNS_12_OutputArrayENS_5Size_IiEEddi");
    const cv::Mat from = src.getMat();
    own(src, dst, size, fx, fy, interpolation);
    if (dst.kind() == cv::_InputArray::MAT) {
        const cv::Mat to = dst.getMat();
        const Pixels source{from.data, from.cols, from.rows};
        scaledCopy(shownBy(source), source, {to.data, to.cols, to.rows}, int(to.elemSize()));
    }
}
