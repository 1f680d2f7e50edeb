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
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

QHash<qint64, QVector<PictureText>>& store()
{
    static QHash<qint64, QVector<PictureText>> s;
    return s;
}

int quietDepth = 0;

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

void sameAs(const QImage& shown, const QImage& painted)
{
    const auto it = store().constFind(painted.cacheKey());
    if (it != store().constEnd())
        store()[shown.cacheKey()] = *it;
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
