// The gallery's check of what an operator reads on each picture, taken from what the scene
// actually paints (paintrecorder.h): every text is drawn at a readable size, nothing is painted
// over it, no part of it is cut off by its widget, and an English or Japanese screen shows no
// Chinese text but the few the appliance keeps in Chinese in every language.
#include "gallery.h"
#include "paintrecorder.h"
#include "picturetexts.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"

#include <QRegularExpression>
#include <QSet>
#include <QAbstractButton>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>
#include <QScreen>
#include <QTextCodec>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The smallest text an operator reads at arm's length on the 1920 x 1080 screen.
constexpr qreal kMinReadablePixelSize = 14;

// Texts that stay in simplified Chinese in every language, each with its reason.
struct Allowed {
    const char* text;
    const char* reason;
};
const Allowed kChineseEverywhere[] = {
    {"相机等待完毕...", "splash step shown before the language is read from the parameters"},
};

bool isHan(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF);
}

bool isKana(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF) || (u >= 0xFF66 && u <= 0xFF9F);
}

bool hasHan(const QString& s)
{
    for (QChar c : s)
        if (isHan(c))
            return true;
    return false;
}

bool hasKana(const QString& s)
{
    for (QChar c : s)
        if (isKana(c))
            return true;
    return false;
}

// A Han character Japanese does not write (a simplified Chinese form): outside JIS X 0208, the
// character set of Shift JIS (EUC-JP's supplementary set holds simplified forms too).
bool hasNonJapaneseHan(const QString& s)
{
    static QTextCodec* jis = QTextCodec::codecForName("Shift-JIS");
    if (!jis)
        return false;
    for (QChar c : s) {
        if (!isHan(c))
            continue;
        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        jis->fromUnicode(&c, 1, &state);
        if (state.invalidChars > 0)
            return true;
    }
    return false;
}

// Every line of every cell of one language column (and of the two Chinese columns).
struct TableLines {
    QSet<QString> chinese;
    QSet<QString> japanese;
    TableLines()
    {
        for (int row = 0; row < 2048; ++row) {
            for (int col : {0, 2, 3}) {
                const QString cell = gaLanStr[row][col];
                if (cell.isEmpty())
                    continue;
                for (QString line : cell.split(QLatin1Char('\n'))) {
                    line = line.remove(QLatin1Char('\r')).trimmed();
                    if (line.isEmpty())
                        continue;
                    if (col != 3)
                        chinese.insert(line);
                    else if (line.contains(QRegularExpression(QStringLiteral("%\\d"))))
                        addPattern(line);
                    else
                        japanese.insert(line);
                }
            }
        }
    }
    // A cell with placeholders as a pattern its filled-in texts match.
    static QRegularExpression pattern(const QString& cell)
    {
        QStringList parts;
        for (const QString& part : cell.split(QRegularExpression(QStringLiteral("%\\d"))))
            parts << QRegularExpression::escape(part);
        return QRegularExpression(QLatin1Char('^') + parts.join(QStringLiteral(".*")) + QLatin1Char('$'));
    }
    // A line that is nothing but placeholders (a cell's "%1" line) would match every text.
    void addPattern(const QString& line)
    {
        QString literal = line;
        literal.remove(QRegularExpression(QStringLiteral("%\\d|\\s")));
        if (!literal.isEmpty())
            japanesePatterns.append(pattern(line));
    }
    bool isJapanese(const QString& line) const
    {
        if (japanese.contains(line))
            return true;
        for (const QRegularExpression& p : japanesePatterns)
            if (p.match(line).hasMatch())
                return true;
        return false;
    }
    QVector<QRegularExpression> japanesePatterns;  // cells with %1..%3 filled in
};

// The box, keypad, dialog or column over the views (below root) that w belongs to, if any.
const QWidget* popupOf(const QWidget* w, const QWidget* root)
{
    // The ROI editor's column and the side menu stand over the camera views like a box: what they
    // hide of a view's picture the operator sees by moving or closing them.
    static const char* const kinds[] = {"QDialog",  "NumberInput",   "NumCharInput", "WarnBox",
                                        "ChooseBox", "PasswordBox", "DrawROIWidget", "IndexButton"};
    const QWidget* found = nullptr;
    for (; w && w != root; w = w->parentWidget())
        for (const char* k : kinds)
            if (w->inherits(k))
                found = w;
    return found;
}

// Whether inner lies within outer (or is it).
bool isInside(const QWidget* inner, const QWidget* outer)
{
    for (; inner; inner = inner->parentWidget())
        if (inner == outer)
            return true;
    return false;
}

// Where widgets painted after the text, not holding its widget, cover the screen whole: those
// that say they paint every pixel they cover (Qt::WA_OpaquePaintEvent), in root's coordinates.
QRegion opaqueAbove(const PaintedText& t, const PaintRecord& record, const QWidget* root)
{
    QRegion covered;
    for (const PaintedArea& a : record.areas) {
        if (a.order <= t.order || !a.widget)
            continue;
        for (const QWidget* w = a.widget; w && w != root; w = w->parentWidget()) {
            if (isInside(t.widget, w))
                break;
            if (w->testAttribute(Qt::WA_OpaquePaintEvent)) {
                covered += QRect(w->mapTo(root, QPoint(0, 0)), w->size());
                break;
            }
        }
    }
    return covered;
}

QString describe(const QWidget* w)
{
    if (!w)
        return QStringLiteral("?");
    return QString::fromLatin1(w->metaObject()->className())
        + (w->objectName().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(w->objectName()));
}

QString where(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

bool Gallery::allowedInChinese(const QString& text)
{
    for (const Allowed& a : kChineseEverywhere)
        if (text.trimmed() == QString::fromUtf8(a.text))
            return true;
    return false;
}

bool Gallery::readsAsChinese(const QString& text) const
{
    if (!hasHan(text) || allowedInChinese(text))
        return false;
    if (gLan == 1)
        return true;  // English shows no Han character at all
    if (gLan != 3)
        return false;
    // Japanese writes kanji too: a line is Chinese when Japanese does not write one of its
    // characters (a simplified form), or when, without kana, it is a Chinese text of the table
    // or of a Chinese screen that is no Japanese text of the table.
    static const TableLines table;
    const QString line = text.trimmed();
    if (hasNonJapaneseHan(line))
        return true;
    if (hasKana(line) || !(table.chinese.contains(line) || chineseScreenTexts.contains(line)))
        return false;
    return !table.isJapanese(line);
}

namespace {

constexpr int kSharedMargin = 4;
// The least contrast a text keeps to what lies under it (the ratio of relative luminances, as
// for large text on a screen).
constexpr double kMinContrast = 3.0;

// What an operator touches: buttons, choices, fields and sliders (the parts of the toolkit's
// editors: an editor's own box reaches beyond them by its layout's margins).
bool isControl(const QWidget* w)
{
    static const char* const kinds[] = {"QAbstractButton", "QComboBox", "QLineEdit", "QAbstractSlider", "Slider"};
    if (w->inherits("QScrollBar"))
        return false;  // part of its scroll area, whose style may keep a button's room free on it
    for (const char* k : kinds)
        if (w->inherits(k))
            return true;
    return false;
}

bool isKeypad(const QWidget* w) { return w->inherits("NumberInput") || w->inherits("NumCharInput"); }

// Whether what the popup hides stays hidden only while the operator wants it so: a box that waits
// for his answer (modal, or holding the buttons he answers with: he answers and sees the page
// again), a keypad he types into (its field stays in sight, checked apart) and the side menu he
// opened by a touch (a touch folds it away). The ROI editor's column stands over the views for as
// long as an NG is latched or an area is set, and a box without a way to answer it stays until
// its job is done: what they hide, the operator cannot see while he needs it.
bool hidesOnPurpose(const QWidget* popup)
{
    if (!popup)
        return true;
    if (popup->inherits("IndexButton") || isKeypad(popup))
        return true;
    if (popup->inherits("DrawROIWidget"))
        return false;
    if (popup->isModal())
        return true;
    for (const QAbstractButton* b : popup->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(popup))
            return true;
    return false;
}

// The part of a line inside a rectangle (Liang-Barsky); false when it misses it.
bool clipLine(const QLineF& line, const QRectF& r, QLineF& inside)
{
    double t0 = 0, t1 = 1;
    const double dx = line.dx(), dy = line.dy();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {line.x1() - r.left(), r.right() - line.x1(), line.y1() - r.top(), r.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    inside = QLineF(line.pointAt(t0), line.pointAt(t1));
    return true;
}

double channel(int v)
{
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c)
{
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The contrast of a text to what lies under it, as the screen shows both. The glyphs drawn again
// into a mask say how many pixels the text covers at least half and which pixels lie clear of it;
// the text as seen is that many pixels of its box nearest to its pen (a thin stroke of a small font
// shows lighter than its pen, and the mask may sit a pixel beside the screen's glyphs), what lies
// under it the median of the pixels clear of the glyphs. 0 when too little is seen to judge.
double contrastUnder(const PaintedText& t, const QImage& shown)
{
    const QRect box = t.ink.adjusted(-3, -3, 3, 3) & t.visible.boundingRect() & shown.rect();
    if (box.width() < 3 || box.height() < 3 || !t.draw)
        return 0;
    QImage mask(box.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    // Fonts given in points take the screen's size in the mask as on the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dotsPerMeter = qRound((screen ? screen->logicalDotsPerInch() : 96.0) / 0.0254);
    mask.setDotsPerMeterX(dotsPerMeter);
    mask.setDotsPerMeterY(dotsPerMeter);
    {
        picturetexts::Quiet quiet;
        QPainter p(&mask);
        p.setTransform(t.transform * QTransform::fromTranslate(-box.x(), -box.y()));
        p.setPen(Qt::black);
        t.draw(p);
    }
    const auto covered = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < box.width() && y < box.height() && qAlpha(mask.pixel(x, y)) > 0;
    };
    const QColor pen = t.colour;
    struct Seen {
        int distance;
        double luminance;
    };
    std::vector<double> under;
    std::vector<Seen> seen;
    int glyphPixels = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const QPoint at(box.x() + x, box.y() + y);
            if (!t.visible.contains(at))
                continue;
            const QRgb c = shown.pixel(at);
            glyphPixels += qAlpha(mask.pixel(x, y)) >= 128 ? 1 : 0;
            seen.push_back({std::abs(qRed(c) - pen.red()) + std::abs(qGreen(c) - pen.green()) + std::abs(qBlue(c) - pen.blue()),
                            luminance(c)});
            bool clear = true;
            for (int dy = -1; dy <= 1 && clear; ++dy)
                for (int dx = -1; dx <= 1 && clear; ++dx)
                    clear = !covered(x + dx, y + dy);
            if (clear)
                under.push_back(luminance(c));
        }
    if (under.size() < 10 || glyphPixels == 0 || size_t(glyphPixels) > seen.size())
        return 0;
    std::nth_element(under.begin(), under.begin() + long(under.size() / 2), under.end());
    std::nth_element(seen.begin(), seen.begin() + (glyphPixels - 1), seen.end(),
                     [](const Seen& a, const Seen& b) { return a.distance < b.distance; });
    double ink = 0;
    for (int i = 0; i < glyphPixels; ++i)
        ink += seen[size_t(i)].luminance;
    return contrast(ink / glyphPixels, under[under.size() / 2]);
}

// Whether w is a camera view, which shows results (defined below).
bool showsResults(const QWidget* w);

} // namespace

// Two controls shown side by side must not lie over each other: the one below would be half
// hidden, and a touch on the shared part is ambiguous. Neighbours may share an edge margin of up
// to kSharedMargin pixels (the camera page's check boxes are 60 high on a pitch of 56); a control
// wholly under another one shows nothing of itself and is left out. A control of the page under
// the editor column or a box that waits for no answer cannot be reached while they stand there.
void Gallery::checkControls(QWidget* root, const QString& scene, const PaintRecord& record)
{
    struct Placed {
        const QWidget* w;
        QRect r;
        const QWidget* box;
    };
    QVector<Placed> placed;
    QVector<const QWidget*> popups;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        if (popupOf(w, root) == w)
            popups.append(w);
        if (!isControl(w))
            continue;
        bool inner = false;
        for (const QWidget* a = w->parentWidget(); a && a != root && !inner; a = a->parentWidget())
            inner = isControl(a);
        // What shows of it: a scroll area or a panel around it cuts off the rest.
        QRect shown(w->mapTo(root, QPoint(0, 0)), w->size());
        for (const QWidget* a = w->parentWidget(); a && a != root; a = a->parentWidget())
            shown &= QRect(a->mapTo(root, QPoint(0, 0)), a->size());
        if (!inner && !shown.isEmpty())
            placed.append({w, shown, popupOf(w, root)});
    }
    for (int i = 0; i < placed.size(); ++i)
        for (int j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            const QRect both = a.r & b.r;
            if (a.box != b.box || both.width() <= kSharedMargin || both.height() <= kSharedMargin || a.r.contains(b.r)
                || b.r.contains(a.r) || !on(GalleryCheck::Overlapping))
                continue;
            ++overlappingControls;
            ++paintFaults;
            std::printf("gallery: %s: %s at %s and %s at %s lie over each other\n", qPrintable(scene),
                        qPrintable(describe(a.w)), qPrintable(where(a.r)), qPrintable(describe(b.w)),
                        qPrintable(where(b.r)));
        }
    if (!on(GalleryCheck::Under))
        return;
    // What a widget painted first and last: a popup painted after a control stands over it.
    const auto orders = [&](const QWidget* w, int& first, int& last) {
        first = INT_MAX;
        last = -1;
        for (const PaintedArea& a : record.areas)
            if (isInside(a.widget, w)) {
                first = std::min(first, a.order);
                last = std::max(last, a.order);
            }
        for (const PaintedText& t : record.texts)
            if (isInside(t.widget, w))
                last = std::max(last, t.order);
    };
    for (const QWidget* popup : popups) {
        // A keypad keeps the field it types into in sight.
        const QWidget* typedInto = gpWin && isKeypad(popup) ? gpWin->currentEditor.data() : nullptr;
        if (hidesOnPurpose(popup) && !typedInto)
            continue;
        const QRect over(popup->mapTo(root, QPoint(0, 0)), popup->size());
        int popupFirst = 0, popupLast = 0;
        orders(popup, popupFirst, popupLast);
        for (const Placed& c : placed) {
            const QRect both = c.r & over;
            if (isInside(c.w, popup) || both.width() <= kSharedMargin || both.height() <= kSharedMargin
                || (typedInto && c.w != typedInto) || !c.w->isEnabled())
                continue;
            int first = 0, last = 0;
            orders(c.w, first, last);
            if (last > popupFirst)
                continue;  // painted after the popup: it stands over it
            ++underColumnOrBox;
            ++paintFaults;
            std::printf("gallery: %s: %s at %s lies under %s at %s\n", qPrintable(scene), qPrintable(describe(c.w)),
                        qPrintable(where(c.r)), qPrintable(describe(popup)), qPrintable(where(over)));
        }
        // A camera view's picture under the editor's column: what the column covers of it, an
        // outline or an NG mark, is a result the operator cannot see.
        if (!popup->inherits("DrawROIWidget"))
            continue;
        for (QWidget* v : root->findChildren<QWidget*>()) {
            if (!showsResults(v) || !v->isVisibleTo(root) || isInside(v, popup))
                continue;
            const QRect picture(v->mapTo(root, QPoint(0, 0)), v->size());
            const QRect both = picture & over;
            if (both.width() <= kSharedMargin || both.height() <= kSharedMargin)
                continue;
            ++underColumnOrBox;
            ++paintFaults;
            std::printf("gallery: %s: the picture of %s at %s lies under %s at %s\n", qPrintable(scene),
                        qPrintable(describe(v)), qPrintable(where(picture)), qPrintable(describe(popup)),
                        qPrintable(where(over)));
        }
    }
}

namespace {

bool showsResults(const QWidget* w)
{
    return w && (w->inherits("CammerWidget") || w->property("showsResults").toBool());
}

// The status strip lies over the lower edge of the views: what it paints covers whatever view
// lies beneath (it has the property "paintsOverViews").
bool paintsOverViews(const QWidget* w)
{
    return w && w->property("paintsOverViews").toBool();
}

// Whether what `painter` paints can hide a result of the view `view`: its own texts and bands,
// and the strip's.
bool canHideResultOf(const QWidget* painter, const QWidget* view)
{
    return showsResults(view) && (painter == view || paintsOverViews(painter));
}

// What a painted area is, as a finding names it: a text, the band of the text painted next on it,
// or a fill.
QString whatIs(const PaintedArea& a, const PaintRecord& record)
{
    for (const PaintedText& t : record.texts) {
        if (t.widget != a.widget || t.order < a.order)
            continue;
        if (t.order == a.order)
            return QStringLiteral("\"%1\"").arg(t.text.trimmed());
        if (a.rect.intersects(t.ink))
            return QStringLiteral("the band of \"%1\"").arg(t.text.trimmed());
        break;
    }
    return QStringLiteral("a fill");
}

// The result mark: "OK" or "NG" in large letters.
bool isResultMark(const PaintedText& t)
{
    const QString text = t.text.trimmed();
    return t.pixelSize >= 60 && (text == QLatin1String("OK") || text == QLatin1String("NG"));
}

} // namespace

// What a camera view shows of a result, the operator must see whole: no text, and no band a text
// stands on, of its own is painted over its result mark or over an area it marks NG (what lies
// inside an outline it draws in red, with the area's red pixels); across an outline of an area it
// judged OK it may pass. The status strip over the views paints over neither, nor across any of
// their outlines.
void Gallery::checkResults(QWidget* root, const QString& scene, const PaintRecord& record)
{
    // The outlines a view shows as pixels of its picture (a kept latch's picture) count as drawn
    // with that picture, the largest of its paintings: what it or the strip paints across them
    // afterwards hides them as it would hide an outline it draws. Those of its areas judged NG it
    // reports apart.
    struct NgArea {
        const QWidget* view;
        int order;
        QRect rect;
    };
    QVector<NgArea> ngAreas;
    QVector<PaintedStroke> strokes;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    const auto insideOf = [](const QPolygonF& outline, const QRegion& visible) {
        return outline.boundingRect().toAlignedRect() & visible.boundingRect();
    };
    for (const QWidget* w : widgets) {
        if (!showsResults(w) || (w != root && !w->isVisibleTo(root)))
            continue;
        const QVariantList outlines = w->property("pictureOutlines").toList();
        if (outlines.isEmpty())
            continue;
        const QPointF origin = w->mapTo(root, QPoint(0, 0));
        const QRectF inside(origin, QSizeF(w->size()));
        PaintedStroke stroke;
        stroke.widget = w;
        stroke.order = -1;
        // The outlines are pixels of the view's picture: the screen shows them where it shows the view.
        stroke.visible = QRegion(inside.toAlignedRect());
        qint64 largest = 0;
        for (const PaintedArea& a : record.areas) {
            const qint64 size = qint64(a.rect.width()) * a.rect.height();
            if (a.widget == w && !a.isText && size >= largest) {
                largest = size;
                stroke.order = a.order;
            }
        }
        for (const QVariant& o : outlines) {
            const QPolygonF polygon = o.value<QPolygonF>().translated(origin);
            for (int k = 0; k + 1 < polygon.size(); ++k) {
                QLineF seen;
                if (clipLine(QLineF(polygon[k], polygon[k + 1]), inside, seen))
                    stroke.lines << seen;
            }
        }
        for (const QVariant& o : w->property("pictureNgOutlines").toList())
            ngAreas << NgArea{w, stroke.order, insideOf(o.value<QPolygonF>().translated(origin), stroke.visible)};
        strokes << stroke;
    }
    strokes << record.strokes;
    // An outline a view draws in red marks its area NG.
    for (const PaintedStroke& s : record.strokes) {
        if (!showsResults(s.widget) || s.colour != QColor(Qt::red) || s.lines.isEmpty())
            continue;
        QPolygonF ends;
        for (const QLineF& l : s.lines)
            ends << l.p1() << l.p2();
        ngAreas << NgArea{s.widget, s.order, insideOf(ends, s.visible)};
    }
    for (const PaintedArea& a : record.areas) {
        // A view's own texts and bands, and what the strip over the views paints.
        const bool strip = paintsOverViews(a.widget);
        if (!on(strip ? GalleryCheck::StripOverResult : GalleryCheck::OverResult)
            || !(strip || showsResults(a.widget)) || a.rect.width() < 2 || a.rect.height() < 2)
            continue;
        const auto fault = [&](const QRect& over, const QString& result) {
            ++(strip ? stripOverResults : overResults);
            ++paintFaults;
            std::printf("gallery: %s: %s (%s) paints over %s at %s\n", qPrintable(scene), qPrintable(describe(a.widget)),
                        qPrintable(whatIs(a, record)), qPrintable(result), qPrintable(where(over)));
        };
        bool found = false;
        for (const PaintedText& t : record.texts) {
            if (found || !canHideResultOf(a.widget, t.widget) || t.order >= a.order || !isResultMark(t))
                continue;
            const QRect both = a.rect & t.ink & t.visible.boundingRect();
            if (both.width() >= 2 && both.height() >= 2) {
                fault(both, QStringLiteral("the result mark \"%1\" of %2").arg(t.text.trimmed(), describe(t.widget)));
                found = true;
            }
        }
        // The band's own edge may touch an area it stands beside.
        const QRect core = a.rect.adjusted(1, 1, -1, -1);
        for (const NgArea& n : ngAreas) {
            if (found || !canHideResultOf(a.widget, n.view) || n.order >= a.order)
                continue;
            const QRect both = core & n.rect;
            if (both.width() >= 2 && both.height() >= 2) {
                fault(both, QStringLiteral("the NG-marked area of %1 (inside its outline at %2)").arg(describe(n.view), where(n.rect)));
                found = true;
            }
        }
        if (!strip)
            continue;
        for (const PaintedStroke& s : strokes) {
            if (found || !canHideResultOf(a.widget, s.widget) || s.order >= a.order)
                continue;
            // Only what the screen shows of the outline counts: its part past the view's edge
            // (or outside the painter's clip) is not drawn.
            const QRegion over = s.visible & core;
            for (const QLineF& l : s.lines) {
                for (const QRect& part : over) {
                    QLineF inside;
                    // The band's own edge may touch a line it stands beside.
                    if (clipLine(l, QRectF(part), inside) && inside.length() >= 3) {
                        fault(a.rect, QStringLiteral("an outline of %1").arg(describe(s.widget)));
                        found = true;
                        break;
                    }
                }
                if (found)
                    break;
            }
        }
    }
}

void Gallery::checkPainting(QWidget* root, const QString& scene, const QImage& given)
{
    const PaintRecord record = recordPainting(root, on(GalleryCheck::PictureTexts));
    checkReach(root, scene);
    checkControls(root, scene, record);
    checkResults(root, scene, record);
    QImage shown = given;
    if (shown.isNull() && on(GalleryCheck::Contrast))
        shown = root->grab().toImage();
    shown = shown.convertToFormat(QImage::Format_RGB32);
    const bool dump = !qEnvironmentVariableIsEmpty("MM_GALLERY_DUMP")
        && scene.contains(QString::fromLocal8Bit(qgetenv("MM_GALLERY_DUMP")));
    auto fault = [&](int& counter, const QString& what) {
        ++counter;
        ++paintFaults;
        std::printf("gallery: %s: %s\n", qPrintable(scene), qPrintable(what));
    };
    for (const PaintedText& t : record.texts) {
        ++paintedTexts;
        if (t.inPicture)
            ++pictureTexts;
        const QString text = t.text.trimmed();
        const QString who = t.inPicture ? describe(t.widget) + QStringLiteral(" (in its picture)") : describe(t.widget);
        if (dump)
            std::printf("  text \"%s\" %.1f px at %s by %s, visible %s, font %s\n", qPrintable(text), t.pixelSize,
                        qPrintable(where(t.ink)), qPrintable(who), qPrintable(where(t.visible.boundingRect())),
                        qPrintable(t.font.toString()));
        if (gLan == 0 && hasHan(text))
            chineseScreenTexts.insert(text);
        if (t.ink.isEmpty() || (t.visible & t.ink).isEmpty())
            continue;  // nothing of it reaches the screen
        if (on(GalleryCheck::Small) && t.pixelSize < kMinReadablePixelSize - 0.01)
            fault(smallTexts, QStringLiteral("%1: \"%2\" is drawn at %3 px").arg(who, text).arg(t.pixelSize, 0, 'f', 1));
        const QWidget* box = popupOf(t.widget, root);
        // The popup over this text's box or page, if any (another box, keypad, the column).
        const auto overPopup = [&](const PaintedArea& a) -> const QWidget* {
            const QWidget* over = popupOf(a.widget, root);
            return over && over != box && !isInside(box, over) ? over : nullptr;
        };
        // A box or keypad that waits for an answer hides what lies under it on purpose; the
        // editor's column and a box that waits for nothing do not.
        // What lies under a box on a page the box has disabled is not in use meanwhile.
        if (on(GalleryCheck::Under) && t.widget && t.widget->isEnabled()) {
            const QWidget* under = nullptr;
            for (const PaintedArea& a : record.areas) {
                const QWidget* over = a.order > t.order ? overPopup(a) : nullptr;
                const QRect part = a.rect & t.ink & t.visible.boundingRect();
                if (over && !hidesOnPurpose(over) && part.width() >= 2 && part.height() >= 2) {
                    under = over;
                    break;
                }
            }
            if (under) {
                fault(underColumnOrBox, QStringLiteral("%1: \"%2\" at %3 lies under %4")
                                            .arg(who, text, where(t.ink), describe(under)));
                continue;
            }
        }
        // Partly under a box or keypad opened over the page: what shows of it is not read now.
        bool underPopup = false;
        for (const PaintedArea& a : record.areas) {
            const QRect part = a.rect & t.ink;
            underPopup = underPopup || (a.order > t.order && overPopup(a) && part.width() >= 2 && part.height() >= 2);
        }
        const QRect whole = t.widget ? QRect(t.widget->mapTo(root, QPoint(0, 0)), t.widget->size()) : QRect();
        // A widget that lies wholly under another one shows nothing of itself.
        bool hidden = false;
        for (const PaintedArea& a : record.areas)
            hidden = hidden || (a.order > t.order && !a.isText && a.rect.contains(whole));
        if (hidden)
            continue;
        for (const PaintedArea& a : record.areas) {
            if (a.order <= t.order || overPopup(a))
                continue;
            const QRect over = a.rect & t.ink & t.visible.boundingRect();
            if (over.width() < 2 || over.height() < 2)
                continue;
            if (!on(GalleryCheck::Covered))
                continue;
            fault(coveredTexts, QStringLiteral("%1: \"%2\" at %3 is painted over by %4 (%5)")
                                    .arg(who, text, where(t.ink), describe(a.widget),
                                         a.isText ? QStringLiteral("a text") : where(a.rect)));
            break;
        }
        // A text the program wrote into the same picture later, over this one (a label over a
        // line of the picture's header): the picture is one area of the screen, so only the
        // texts it holds tell it.
        if (t.inPicture && on(GalleryCheck::Covered)) {
            for (int k = int(&t - record.texts.constData()) + 1; k < record.texts.size(); ++k) {
                const PaintedText& later = record.texts[k];
                if (!later.inPicture || later.order != t.order || later.widget != t.widget)
                    continue;
                const QRect over = later.ink & t.ink & t.visible.boundingRect() & later.visible.boundingRect();
                if (over.width() < 2 || over.height() < 2)
                    continue;
                fault(coveredTexts, QStringLiteral("%1: \"%2\" at %3 is painted over by \"%4\" in the same picture")
                                        .arg(who, text, where(t.ink), later.text.trimmed()));
                break;
            }
        }
        // A line through the glyphs: painted after the text, or before it and not hidden again
        // by a fill (the band a text stands on) painted between the two.
        if (on(GalleryCheck::Struck)) {
            const QRectF core = QRectF(t.ink.adjusted(1, 1, -1, -1)) & QRectF(t.visible.boundingRect());
            for (const PaintedStroke& s : record.strokes) {
                // A popup's own lines over the page: what it covers is the check of popups above.
                const QWidget* strokeBox = popupOf(s.widget, root);
                if (strokeBox && strokeBox != box && !isInside(box, strokeBox))
                    continue;
                bool through = false;
                // Only what the stroke's widget was let paint (a part scrolled out of its area is not).
                const QRectF reach = core & QRectF(s.visible.boundingRect());
                for (const QLineF& l : s.lines) {
                    QLineF inside;
                    if (through || reach.isEmpty() || !clipLine(l, reach, inside) || inside.length() < 2)
                        continue;
                    // The text's own underline (a shortcut's letter) at the foot of its glyphs.
                    const bool underline = s.widget == t.widget && std::abs(l.dy()) < 0.5
                        && l.y1() >= t.ink.top() + 0.75 * t.ink.height();
                    if (underline)
                        continue;
                    const QRect part = QRectF(inside.p1(), inside.p2()).normalized().toAlignedRect();
                    bool hiddenAgain = false;
                    if (s.order < t.order)
                        for (const PaintedArea& a : record.areas)
                            hiddenAgain = hiddenAgain
                                || (!a.isText && a.order > s.order && a.order < t.order && a.rect.contains(part));
                    through = !hiddenAgain;
                }
                if (through) {
                    fault(struckTexts, QStringLiteral("%1: \"%2\" at %3 has a line of %4 through it")
                                           .arg(who, text, where(t.ink), describe(s.widget)));
                    break;
                }
            }
        }
        // A pixel or two of a descender's tail may reach beyond the box it is drawn in. Under a
        // widget stacked above that paints every pixel it covers (a box, a keypad), the text is
        // not drawn at all: it lies under that widget (the checks of what lies under a box judge
        // that), and is not cut off by its own.
        QRegion outside = QRegion(t.ink.adjusted(1, 2, -1, -2)).subtracted(t.visible);
        if (!outside.isEmpty())
            outside -= opaqueAbove(t, record, root);
        if (on(GalleryCheck::Cut) && !t.inScrollView && !t.inPicture && !outside.isEmpty())
            fault(cutTexts, QStringLiteral("%1: \"%2\" at %3 is cut off at %4")
                                .arg(who, text, where(t.ink), where(outside.boundingRect())));
        else if (on(GalleryCheck::Cut) && text.contains(QChar(0x2026)))
            fault(cutTexts, QStringLiteral("%1: \"%2\" is shortened").arg(who, text));
        if (on(GalleryCheck::Chinese) && readsAsChinese(text))
            fault(chineseTexts, QStringLiteral("%1: \"%2\" is Chinese").arg(who, text));
        // A disabled control's text is faint on purpose: it says the control is not in use.
        if (on(GalleryCheck::Contrast) && !underPopup && !(t.widget && !t.widget->isEnabled())) {
            const double c = contrastUnder(t, shown);
            if (c > 0 && c < kMinContrast)
                fault(lowContrastTexts, QStringLiteral("%1: \"%2\" at %3 in %4 has a contrast of %5:1 to what lies under it")
                                            .arg(who, text, where(t.ink), t.colour.name())
                                            .arg(c, 0, 'f', 2));
        }
    }
}
