// The gallery's check of what an operator reads on each picture, taken from what the scene
// actually paints (paintrecorder.h): every text is drawn at a readable size, nothing is painted
// over it, no part of it is cut off by its widget, and an English or Japanese screen shows no
// Chinese text but the few the appliance keeps in Chinese in every language.
#include "gallery.h"
#include "paintrecorder.h"

#include "core/globals.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>
#include <QWidget>
#include <cstdio>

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

} // namespace

// Two controls shown side by side must not lie over each other: the one below would be half
// hidden, and a touch on the shared part is ambiguous. Neighbours may share an edge margin of up
// to kSharedMargin pixels (the camera page's check boxes are 60 high on a pitch of 56); a control
// wholly under another one shows nothing of itself and is left out.
void Gallery::checkControls(QWidget* root, const QString& scene)
{
    struct Placed {
        const QWidget* w;
        QRect r;
        const QWidget* box;
    };
    QVector<Placed> placed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow() || !isControl(w))
            continue;
        bool inner = false;
        for (const QWidget* a = w->parentWidget(); a && a != root && !inner; a = a->parentWidget())
            inner = isControl(a);
        if (!inner)
            placed.append({w, QRect(w->mapTo(root, QPoint(0, 0)), w->size()), popupOf(w, root)});
    }
    for (int i = 0; i < placed.size(); ++i)
        for (int j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            const QRect both = a.r & b.r;
            if (a.box != b.box || both.width() <= kSharedMargin || both.height() <= kSharedMargin || a.r.contains(b.r)
                || b.r.contains(a.r))
                continue;
            ++overlappingControls;
            ++paintFaults;
            std::printf("gallery: %s: %s at %s and %s at %s lie over each other\n", qPrintable(scene),
                        qPrintable(describe(a.w)), qPrintable(where(a.r)), qPrintable(describe(b.w)),
                        qPrintable(where(b.r)));
        }
}

void Gallery::checkPainting(QWidget* root, const QString& scene)
{
    checkControls(root, scene);
    const PaintRecord record = recordPainting(root);
    const bool dump = !qEnvironmentVariableIsEmpty("MM_GALLERY_DUMP")
        && scene.contains(QString::fromLocal8Bit(qgetenv("MM_GALLERY_DUMP")));
    auto fault = [&](int& counter, const QString& what) {
        ++counter;
        ++paintFaults;
        std::printf("gallery: %s: %s\n", qPrintable(scene), qPrintable(what));
    };
    for (const PaintedText& t : record.texts) {
        ++paintedTexts;
        const QString text = t.text.trimmed();
        if (dump)
            std::printf("  text \"%s\" %.1f px at %s by %s, visible %s, font %s\n", qPrintable(text), t.pixelSize,
                        qPrintable(where(t.ink)), qPrintable(describe(t.widget)),
                        qPrintable(where(t.visible.boundingRect())), qPrintable(t.font.toString()));
        if (gLan == 0 && hasHan(text))
            chineseScreenTexts.insert(text);
        if (t.ink.isEmpty() || (t.visible & t.ink).isEmpty())
            continue;  // nothing of it reaches the screen
        if (t.pixelSize < kMinReadablePixelSize - 0.01)
            fault(smallTexts, QStringLiteral("%1: \"%2\" is drawn at %3 px")
                                  .arg(describe(t.widget), text)
                                  .arg(t.pixelSize, 0, 'f', 1));
        const QRect whole = t.widget ? QRect(t.widget->mapTo(root, QPoint(0, 0)), t.widget->size()) : QRect();
        // A widget that lies wholly under another one shows nothing of itself.
        bool hidden = false;
        for (const PaintedArea& a : record.areas)
            hidden = hidden || (a.order > t.order && !a.isText && a.rect.contains(whole));
        if (hidden)
            continue;
        const QWidget* box = popupOf(t.widget, root);
        for (const PaintedArea& a : record.areas) {
            if (a.order <= t.order)
                continue;
            // A box or keypad opened over a page hides what lies under it on purpose.
            const QWidget* overBox = popupOf(a.widget, root);
            if (overBox && overBox != box && !isInside(box, overBox))
                continue;
            const QRect over = a.rect & t.ink & t.visible.boundingRect();
            if (over.width() >= 2 && over.height() >= 2) {
                fault(coveredTexts, QStringLiteral("%1: \"%2\" at %3 is painted over by %4 (%5)")
                                        .arg(describe(t.widget), text, where(t.ink), describe(a.widget),
                                             a.isText ? QStringLiteral("a text") : where(a.rect)));
                break;
            }
        }
        // A pixel or two of a descender's tail may reach beyond the box it is drawn in.
        const QRegion outside = QRegion(t.ink.adjusted(1, 2, -1, -2)).subtracted(t.visible);
        if (!t.inScrollView && !outside.isEmpty())
            fault(cutTexts, QStringLiteral("%1: \"%2\" at %3 is cut off at %4")
                                .arg(describe(t.widget), text, where(t.ink), where(outside.boundingRect())));
        else if (text.contains(QChar(0x2026)))
            fault(cutTexts, QStringLiteral("%1: \"%2\" is shortened").arg(describe(t.widget), text));
        if (readsAsChinese(text))
            fault(chineseTexts, QStringLiteral("%1: \"%2\" is Chinese").arg(describe(t.widget), text));
    }
}
