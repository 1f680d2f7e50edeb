/*
 * Paints a widget tree into a device that shows nothing and notes where each drawing call lands:
 * filled areas, pen lines and texts, in the device coordinates of the root widget. recordPainting
 * wires a PaintRecord and an event watcher into the engine, then lets the widgets render. QPainter
 * calls the engine's draw functions, which read pen, brush, clip and transform from the live
 * painter and append to the record. A shared counter numbers the entries in painting order, so a
 * higher number was painted later.
 */
#include "paintrecorder.h"
#include "picturetexts.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTextItem>
#include <QWidget>
#include <QtMath>
#include <cmath>

namespace {

// Notes which widget paints now: the render sends each widget its paint event in painting order.
class PaintWatcher : public QObject {
public:
    // Installed on the application, so it sees a child's paint event before the child handles it.
    // Returning false lets the event go on; returning true would stop the widget from painting.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType())
            current = static_cast<QWidget*>(o);
        return false;
    }
    QPointer<QWidget> current;
};

// Whether a fill with this brush leaves a mark. A half-transparent colour counts as well, since
// any alpha above 0 is enough.
bool hides(const QBrush& b)
{
    if (b.style() == Qt::NoBrush)
        return false;
    if (b.style() == Qt::SolidPattern)
        return b.color().alpha() > 0;
    return true;  // gradients, textures and patterns
}

class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating some of them itself, so shapes arrive
    // untransformed and are mapped here with the painter's device transform.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Nothing to keep: the draw functions ask painter() for its state at the moment of the call.
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        // The area is noted first because pictureTexts reads the order number it leaves behind.
        area(r);
        pictureTexts(r, picturetexts::of(pm.cacheKey()), sr);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        area(r);
        pictureTexts(r, picturetexts::of(image), sr);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { area(r); }
    void drawRects(const QRectF* rects, int n) override
    {
        for (int i = 0; i < n; ++i) {
            // The fill is noted before the outline, so the outline gets the higher number, as it
            // is painted on top.
            if (hides(painter()->brush()))
                area(rects[i]);
            outline(QPolygonF(rects[i]));
        }
    }
    void drawRects(const QRect* rects, int n) override
    {
        for (int i = 0; i < n; ++i) {
            if (hides(painter()->brush()))
                area(QRectF(rects[i]));
            outline(QPolygonF(QRectF(rects[i])));
        }
    }
    void drawEllipse(const QRectF& r) override
    {
        if (hides(painter()->brush()))
            area(r);
        QPainterPath path;
        path.addEllipse(r);
        outline(path);
    }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
    void drawPath(const QPainterPath& path) override
    {
        // The bounding rectangle stands for the filled shape, so an L-shaped path also claims its
        // empty corner.
        if (hides(painter()->brush()))
            area(path.boundingRect());
        outline(path);
    }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override
    {
        const QPolygonF polygon(QVector<QPointF>(points, points + n));
        // A polyline is neither filled nor closed, so it gives no area and no line from its last
        // point back to the first.
        if (mode != PolylineMode && hides(painter()->brush()))
            area(polygon.boundingRect());
        outline(polygon, mode != PolylineMode);
    }
    void drawPolygon(const QPoint* points, int n, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < n; ++i)
            polygon << QPointF(points[i]);
        if (mode != PolylineMode && hides(painter()->brush()))
            area(polygon.boundingRect());
        outline(polygon, mode != PolylineMode);
    }
    void drawLines(const QLineF* lines, int n) override
    {
        if (painter()->pen().style() == Qt::NoPen)
            return;
        // The lines of one call share one stroke and one order number, and are stored already
        // mapped to the device.
        PaintedStroke s{{}, painting(), ++order, allowed(), painter()->pen().color()};
        const QTransform& t = painter()->deviceTransform();
        for (int i = 0; i < n; ++i)
            s.lines << t.map(lines[i]);
        record->strokes.append(s);
    }
    void drawLines(const QLine* lines, int n) override
    {
        QVector<QLineF> f;
        for (int i = 0; i < n; ++i)
            f << QLineF(lines[i]);
        drawLines(f.constData(), n);
    }
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.isEmpty())
            return;
        const QTransform& t = painter()->deviceTransform();
        const QFont font = item.font();
        // The glyphs' ink: across, from the first to the last visible character's advance (the
        // tight box of the font engine is a few pixels wider than what it draws); down, the tight box.
        const QFontMetricsF fm(font);
        // Index range of the text without its outer spaces. For " ab " it becomes 1 to 3; with
        // p.x() 10, an item width of 40 and spaces 4 wide, left is 4, right is 36, and the box
        // starts at 14 and is 32 wide.
        int first = 0, last = text.size();
        while (first < last && text.at(first).isSpace())
            ++first;
        while (last > first && text.at(last - 1).isSpace())
            --last;
        const qreal left = fm.horizontalAdvance(text.left(first));
        const qreal right = item.width() - fm.horizontalAdvance(text.mid(last));
        const QRectF box = fm.tightBoundingRect(text);
        const QRectF tight(p.x() + left, p.y() + box.top(), qMax<qreal>(0, right - left), box.height());
        // Start and end of the run on the baseline, in device coordinates, so that runs can be
        // compared whatever the transform was.
        const QPointF pen = t.map(p);
        const QPointF penEnd = t.map(p + QPointF(item.width(), 0));
        // Qt draws a line in runs of one script and font (Latin, Han, kana): a run that goes on
        // where the previous one of the same widget ended, on the same baseline, joins its line.
        const auto run = [p, text](QPainter& q) { q.drawText(p, text); };
        // An equal order number means that no area, stroke or other text was noted since the last
        // text, so a fill in between starts a new entry. With the previous run ending at x 100,
        // one starting at 101.4 joins and one at 101.6 does not. The joined entry keeps the font,
        // transform, visible region and order number of its first run.
        if (!record->texts.isEmpty()) {
            PaintedText& last = record->texts.last();
            if (!last.inPicture && last.widget == painting() && last.order == order
                && last.colour == painter()->pen().color()
                && qAbs(lastPenEnd.y() - pen.y()) < 0.5 && qAbs(lastPenEnd.x() - pen.x()) < 1.5) {
                const QRect ink = t.mapRect(tight).toAlignedRect();
                last.text += text;
                last.ink |= ink;
                // The smallest run decides: 12 and 10 pixels in one line give 10.
                last.pixelSize = qMin(last.pixelSize, pixelSize(font, t));
                // The last area belongs to this text, because a new text appends both together and
                // nothing has been noted since.
                record->areas.last().rect = last.ink & last.visible.boundingRect();
                // Copied first, since the new function calls the old one and then replaces it.
                const auto before = last.draw;
                last.draw = [before, run, font](QPainter& q) {
                    before(q);
                    q.setFont(font);
                    run(q);
                };
                lastPenEnd = penEnd;
                return;
            }
        }
        lastPenEnd = penEnd;
        PaintedText out;
        out.text = text;
        out.font = font;
        out.colour = painter()->pen().color();
        out.pixelSize = pixelSize(font, t);
        out.ink = t.mapRect(tight).toAlignedRect();
        out.visible = allowed();
        out.widget = painting();
        out.inScrollView = inScrollView(out.widget);
        out.order = ++order;
        out.transform = t;
        // Kept for replay after the painting is over, hence the captured copies. It sets only the
        // font and draws at the untransformed point; transform and colour are stored beside it.
        out.draw = [run, font](QPainter& q) {
            q.setFont(font);
            run(q);
        };
        record->texts.append(out);
        // Appended even when the rectangle is empty, unlike in area(), so that a joining run finds
        // its own area last. Text and area carry the same order number.
        record->areas.append({out.ink & out.visible.boundingRect(), out.widget, out.order, true});
    }

    // Record and watcher belong to the caller and must be set before painting starts.
    PaintRecord* record = nullptr;
    PaintWatcher* watcher = nullptr;
    bool withPictureTexts = true;
    QRect device;
    qreal dpi = 96;
    // Number of the latest entry; it goes up before use, so the first one is 1.
    int order = 0;

private:
    // Letter height in device pixels. A font set in points has no pixel size and is converted: 9
    // points at 96 dpi are 12 pixels, and a transform that doubles both directions has determinant
    // 4, root 2, giving 24.
    qreal pixelSize(const QFont& font, const QTransform& t) const
    {
        const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0;
        return px * qSqrt(qAbs(t.determinant()));
    }

    QPointF lastPenEnd;

    // The widget whose painter draws: painting on a widget is redirected here, and the painter
    // still names the widget; the paint event's receiver serves where it does not.
    const QWidget* painting() const
    {
        const QPaintDevice* d = painter()->device();
        if (d && d->devType() == QInternal::Widget)
            return static_cast<const QWidget*>(d);
        return watcher->current;
    }

    // Where painting may reach now: the widget's region and the painter's own clip.
    QRegion allowed() const
    {
        // Without a system clip the whole device is open. The painter's clip is in logical
        // coordinates and must be mapped before the two are intersected.
        QRegion r = systemClip().isEmpty() ? QRegion(device) : systemClip();
        if (painter()->hasClipping())
            r &= painter()->deviceTransform().map(painter()->clipRegion());
        return r;
    }

    // The texts painted into a picture drawn from sr into r: where the screen shows them, and at
    // what size (the picture's scale down the lines decides how tall its letters stand).
    void pictureTexts(const QRectF& r, const QVector<PictureText>& texts, const QRectF& sr)
    {
        // The scale below divides by the source size.
        if (!withPictureTexts || sr.width() <= 0 || sr.height() <= 0)
            return;
        if (texts.isEmpty())
            return;
        // The step added last acts first on a point. With sr at (10, 0) sized 100x50 and r at (20,
        // 30) sized 50x25, the point (30, 10) moves to (20, 10), shrinks to (10, 5) and lands on
        // (30, 35).
        QTransform shown;
        shown.translate(r.x(), r.y());
        shown.scale(r.width() / sr.width(), r.height() / sr.height());
        shown.translate(-sr.x(), -sr.y());
        const int pictureOrder = order;  // the picture's own area: the texts are part of it
        for (const PictureText& pt : texts) {
            // Applied from left to right: from the text to its picture, to the painter's
            // coordinates, to the device.
            const QTransform t = pt.transform * shown * painter()->deviceTransform();
            PaintedText out;
            out.text = pt.text;
            out.font = pt.font;
            out.colour = pt.colour;
            // The length of the mapped vertical unit, so stretching a picture only sideways leaves
            // the size as it was.
            out.pixelSize = pt.pixelSize * std::hypot(t.m21(), t.m22());
            out.ink = t.mapRect(pt.ink).toAlignedRect();
            // Also cut to the picture's rectangle, as texts outside the drawn source part do not
            // show.
            out.visible = allowed() & painter()->deviceTransform().mapRect(r).toAlignedRect();
            out.widget = painting();
            out.inScrollView = inScrollView(out.widget);
            out.order = pictureOrder;
            out.inPicture = true;
            out.transform = t;
            out.draw = pt.draw;
            record->texts.append(out);
        }
    }

    // The pen's lines along a shape's outline.
    void outline(const QPolygonF& logical, bool closed = true)
    {
        if (painter()->pen().style() == Qt::NoPen || logical.size() < 2)
            return;
        const QPolygonF p = painter()->deviceTransform().map(logical);
        PaintedStroke s{{}, painting(), ++order, allowed(), painter()->pen().color()};
        for (int i = 0; i + 1 < p.size(); ++i)
            s.lines << QLineF(p[i], p[i + 1]);
        // A polygon made from a rectangle already repeats its first point, so nothing is added
        // there.
        if (closed && p.first() != p.last())
            s.lines << QLineF(p.last(), p.first());
        record->strokes.append(s);
    }
    void outline(const QPainterPath& path)
    {
        if (painter()->pen().style() == Qt::NoPen)
            return;
        // Curves come flattened into short lines. Each subpath becomes its own stroke, left
        // unclosed because a closed one already ends at its start.
        for (const QPolygonF& p : path.toSubpathPolygons())
            outline(p, false);
    }

    void area(const QRectF& logical)
    {
        // Cut to the bounding rectangle of the reachable region; what falls wholly outside is
        // dropped and uses up no order number.
        const QRect r = painter()->deviceTransform().mapRect(logical).toAlignedRect() & allowed().boundingRect();
        if (!r.isEmpty())
            record->areas.append({r, painting(), ++order, false});
    }

    // Drawn into a scroll area's viewport, or into the content scrolled in it.
    static bool inScrollView(const QWidget* w)
    {
        // Climbs the parents, testing at each step for a viewport. Scroll bars and the frame are
        // not inside the viewport, so they do not count.
        for (; w; w = w->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
            if (area && area->viewport() == w)
                return true;
        }
        return false;
    }
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(const QSize& s)
        : size(s)
    {
        // Taking the screen's resolution keeps fonts given in points at the size they have there;
        // 96 serves when there is no screen.
        const QScreen* screen = QGuiApplication::primaryScreen();
        dpi = screen ? screen->logicalDotsPerInch() : 96.0;
        engine.device = QRect(QPoint(0, 0), size);
        engine.dpi = dpi;
    }
    QPaintEngine* paintEngine() const override { return &engine; }

    // Mutable because paintEngine() is const but must hand out a pointer through which the engine
    // can be changed.
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        // Millimetres from pixels: 960 pixels at 96 dpi are 10 inches, or 254.
        case PdmWidthMM: return qRound(size.width() * 25.4 / dpi);
        case PdmHeightMM: return qRound(size.height() * 25.4 / dpi);
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return qRound(dpi);
        // One device pixel per logical pixel, so recorded coordinates equal widget coordinates.
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size;
    qreal dpi = 96;
};

} // namespace

PaintRecord recordPainting(QWidget* root, bool pictureTexts)
{
    PaintRecord record;
    PaintWatcher watcher;
    RecordingDevice device(root->size());
    device.engine.record = &record;
    device.engine.watcher = &watcher;
    device.engine.withPictureTexts = pictureTexts;
    // Must be in place before render, which delivers the paint events before it returns; removed
    // again because the watcher lives only as long as this call.
    qApp->installEventFilter(&watcher);
    root->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    qApp->removeEventFilter(&watcher);
    return record;
}
