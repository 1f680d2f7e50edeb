// The texts a camera view paints keep a readable size on screen however small the layout's cell
// for it is: every line drawn is taken down by a paint device that records instead of drawing,
// with its font's size as the screen shows it (through the painter's scaling).
#include "paintrig.h"

#include "camview/picturebands.h"
#include "core/globals.h"
#include "widgets/uifont.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTimer>
#include <QtMath>
#include <cmath>

namespace {

struct DrawnText {
    QString text;
    qreal size;  // the font's pixel size times the square root of the painter's area scale
};

class TextRecorder : public QPaintEngine {
public:
    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        const QTransform t = painter()->combinedTransform();
        texts.append({item.text(), item.font().pixelSize() * qSqrt(qAbs(t.determinant()))});
    }
    Type type() const override { return QPaintEngine::User; }

    QVector<DrawnText> texts;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size)
        : size(size)
    {
    }
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextRecorder engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmWidthMM: return size.width() * 254 / 960;
        case PdmHeightMM: return size.height() * 254 / 960;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size;
};

} // namespace

// A view in each cell the layout makes for 4, 6 and 8 cameras above the status strip (on the
// large screen the views end at y 900, on the small one at y 543), in an NG latch with a delay
// running and a detection not judged: its status line, counters, countdown, result mark, area
// labels and reason line all reach the screen at 14 px or more.
TEST_F(PaintRig, EveryTextOfAViewInASmallCellReadsAtLeast14Px)
{
    const struct {
        QSize screen, cell;
    } cases[] = {
        {{1920, 1080}, {960, 450}}, {{1920, 1080}, {641, 450}}, {{1920, 1080}, {480, 450}},
        {{1024, 768}, {512, 271}},  {{1024, 768}, {342, 271}},  {{1024, 768}, {256, 271}},
    };
    const int savedAll = gAllCycleNum[0].load(), savedFail = gFailCycleNum[0].load();
    gAllCycleNum[0] = 1284;
    gFailCycleNum[0] = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell.width() << "x" << c.cell.height() << " on "
                                        << c.screen.width() << "x" << c.screen.height());
        mmtest::ScopedScreenSize screen{c.screen.width(), c.screen.height()};
        makeView(1280, 1024, false, c.cell);
        addRect(run.get(), 0, 0, QRect(QPoint(100, 200), QPoint(399, 499)));
        addRect(run.get(), 0, 1, QRect(QPoint(600, 200), QPoint(899, 499)));
        addRect(run.get(), 0, 2, QRect(QPoint(100, 650), QPoint(399, 950)), 2);
        view->allOk = false;
        view->roiOk[0][1] = false;
        view->fps = 10;
        view->notJudgedReason[0] = QStringLiteral("no new picture from camera 1");
        win->resultState = 2;
        win->runState = 3;
        gSource = 1;
        QTimer delay(win.get());
        win->detectTimers[0] = &delay;
        win->detectCountdown[0] = 2.5f;
        delay.start(1000);

        RecordingDevice device(view->size());
        view->render(&device);
        win->detectTimers[0] = nullptr;
        const QVector<DrawnText>& texts = device.engine.texts;
        EXPECT_GE(texts.size(), 8) << "status, counters, countdown, mark, three labels, reason";
        for (const DrawnText& t : texts)
            EXPECT_GE(t.size, 14.0 - 1e-6) << '"' << qPrintable(t.text) << "\" at " << t.size << " px";
    }
    gAllCycleNum[0] = savedAll;
    gFailCycleNum[0] = savedFail;
}

// A text on a picture drawn smaller than it is painted (a view in a small cell) keeps its dark
// band 3 screen pixels above and below its ink, 4 beside it, as at full size, and the band stands
// where bandShown says it does: a text placed clear of another's band does not lie under it.
TEST(PictureBands, ABandKeepsItsMarginsOnScreenThroughAScaleDown)
{
    const auto rows = [](const QImage& img, bool ink) {
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                const bool red = qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120;
                const bool dark = qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60;
                if (ink ? red : (red || dark))
                    r |= QRect(x, y, 1, 1);
            }
        return r;
    };
    for (double scale : {1.0, 0.5, 0.4167, 0.25}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const QTransform t = QTransform::fromScale(scale, scale);
        const QFont font = uiFont(int(std::ceil(16 / scale)));
        const QString text = QStringLiteral("Cam 1 Prod Alarm");
        for (bool inBox : {false, true}) {
            QImage img(600, 200, QImage::Format_RGB32);
            img.fill(Qt::white);
            QRect band;
            {
                QPainter p(&img);
                p.setTransform(t);
                p.setFont(font);
                p.setPen(Qt::red);
                const QFontMetrics fm(font);
                if (inBox) {
                    const QRect box(20, 20, 2000, fm.height());
                    drawOnPicture(p, box, Qt::AlignLeft | Qt::AlignVCenter, text);
                    band = bandShown(t, bandOf(fm, box, Qt::AlignLeft | Qt::AlignVCenter, text));
                } else {
                    const QPoint at(20, 20 + fm.ascent());
                    drawOnPicture(p, at, text);
                    band = bandShown(t, bandAround(inkOf(fm, text, at, fm.horizontalAdvance(text))));
                }
            }
            const QRect ink = rows(img, true), painted = rows(img, false);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_LE(painted.top(), ink.top() - 3) << (inBox ? "in a box" : "at a baseline");
            EXPECT_GE(painted.bottom(), ink.bottom() + 3) << (inBox ? "in a box" : "at a baseline");
            EXPECT_LE(painted.left(), ink.left() - 2) << (inBox ? "in a box" : "at a baseline");
            EXPECT_TRUE(band.adjusted(-1, -1, 1, 1).contains(painted)) << (inBox ? "in a box" : "at a baseline");
        }
    }
}
