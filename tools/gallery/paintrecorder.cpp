#include "paintrecorder.h"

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

namespace {

// Notes which widget paints now: the render sends each widget its paint event in painting order.
class PaintWatcher : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType())
            current = static_cast<QWidget*>(o);
        return false;
    }
    QPointer<QWidget> current;
};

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
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { area(r); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { area(r); }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { area(r); }
    void drawRects(const QRectF* rects, int n) override
    {
        if (hides(painter()->brush()))
            for (int i = 0; i < n; ++i)
                area(rects[i]);
    }
    void drawRects(const QRect* rects, int n) override
    {
        if (hides(painter()->brush()))
            for (int i = 0; i < n; ++i)
                area(QRectF(rects[i]));
    }
    void drawEllipse(const QRectF& r) override
    {
        if (hides(painter()->brush()))
            area(r);
    }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
    void drawPath(const QPainterPath& path) override
    {
        if (hides(painter()->brush()))
            area(path.boundingRect());
    }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override
    {
        if (mode != PolylineMode && hides(painter()->brush()))
            area(QPolygonF(QVector<QPointF>(points, points + n)).boundingRect());
    }
    void drawPolygon(const QPoint* points, int n, PolygonDrawMode mode) override
    {
        if (mode != PolylineMode && hides(painter()->brush()))
            area(QPolygon(QVector<QPoint>(points, points + n)).boundingRect());
    }
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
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
        int first = 0, last = text.size();
        while (first < last && text.at(first).isSpace())
            ++first;
        while (last > first && text.at(last - 1).isSpace())
            --last;
        const qreal left = fm.horizontalAdvance(text.left(first));
        const qreal right = item.width() - fm.horizontalAdvance(text.mid(last));
        const QRectF box = fm.tightBoundingRect(text);
        const QRectF tight(p.x() + left, p.y() + box.top(), qMax<qreal>(0, right - left), box.height());
        const QPointF pen = t.map(p);
        const QPointF penEnd = t.map(p + QPointF(item.width(), 0));
        // Qt draws a line in runs of one script and font (Latin, Han, kana): a run that goes on
        // where the previous one of the same widget ended, on the same baseline, joins its line.
        if (!record->texts.isEmpty()) {
            PaintedText& last = record->texts.last();
            if (last.widget == painting() && last.order == order && qAbs(lastPenEnd.y() - pen.y()) < 0.5
                && qAbs(lastPenEnd.x() - pen.x()) < 1.5) {
                const QRect ink = t.mapRect(tight).toAlignedRect();
                last.text += text;
                last.ink |= ink;
                last.pixelSize = qMin(last.pixelSize, pixelSize(font, t));
                record->areas.last().rect = last.ink & last.visible.boundingRect();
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
        record->texts.append(out);
        record->areas.append({out.ink & out.visible.boundingRect(), out.widget, out.order, true});
    }

    PaintRecord* record = nullptr;
    PaintWatcher* watcher = nullptr;
    QRect device;
    qreal dpi = 96;
    int order = 0;

private:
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
        QRegion r = systemClip().isEmpty() ? QRegion(device) : systemClip();
        if (painter()->hasClipping())
            r &= painter()->deviceTransform().mapRect(painter()->clipBoundingRect()).toAlignedRect();
        return r;
    }

    void area(const QRectF& logical)
    {
        const QRect r = painter()->deviceTransform().mapRect(logical).toAlignedRect() & allowed().boundingRect();
        if (!r.isEmpty())
            record->areas.append({r, painting(), ++order, false});
    }

    // Drawn into a scroll area's viewport, or into the content scrolled in it.
    static bool inScrollView(const QWidget* w)
    {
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
        const QScreen* screen = QGuiApplication::primaryScreen();
        dpi = screen ? screen->logicalDotsPerInch() : 96.0;
        engine.device = QRect(QPoint(0, 0), size);
        engine.dpi = dpi;
    }
    QPaintEngine* paintEngine() const override { return &engine; }

    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmWidthMM: return qRound(size.width() * 25.4 / dpi);
        case PdmHeightMM: return qRound(size.height() * 25.4 / dpi);
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return qRound(dpi);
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

PaintRecord recordPainting(QWidget* root)
{
    PaintRecord record;
    PaintWatcher watcher;
    RecordingDevice device(root->size());
    device.engine.record = &record;
    device.engine.watcher = &watcher;
    qApp->installEventFilter(&watcher);
    root->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    qApp->removeEventFilter(&watcher);
    return record;
}
