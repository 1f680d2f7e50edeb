// Draws the help pages: every page text of a folder (data/help/zh, en, tw or ja) becomes a
// 1920 x 1080 PNG of the same name in the output folder, in the WQY font.
//
// Page text: the first line "# <title>"; then paragraphs separated by empty lines; a line
// starting with "- " is a point of a list, "## " a heading inside the page. "{N}" stands for the
// text of row N of the UI text table in the page's language, so that the help names buttons and
// menu entries exactly as the screens show them; an empty or missing cell stops the build.
//   helpgen <text folder> <picture folder> <uitext.tsv> <language column 0..3>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kLeft = 80, kRight = 80, kTop = 140, kBottom = 70;

QFont font(int px, bool bold = false)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Draws one page; false when its text does not fit.
bool drawPage(const QString& title, const QStringList& lines, int number, int count, QImage& img)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bg(0, 0, 0, kH);
    bg.setColorAt(0, QColor(18, 32, 58));
    bg.setColorAt(1, QColor(8, 14, 28));
    p.fillRect(img.rect(), bg);
    // Title bar; the right part stays free for the viewer's buttons.
    p.fillRect(QRect(0, 0, kW, 100), QColor(30, 70, 120));
    p.fillRect(QRect(0, 100, kW, 4), QColor(0, 200, 255));
    p.setPen(Qt::white);
    p.setFont(font(44, true));
    p.drawText(QRect(kLeft, 0, 1290 - kLeft - 20, 100), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(font(26));
    p.setPen(QColor(160, 190, 220));
    p.drawText(QRect(0, kH - kBottom + 10, kW - kRight, kBottom - 10), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1 / %2").arg(number).arg(count));

    const int width = kW - kLeft - kRight;
    int y = kTop;
    QString paragraph;
    auto flush = [&](const QString& text, const QFont& f, const QColor& colour, int indent, int gap) {
        if (text.isEmpty())
            return;
        p.setFont(f);
        p.setPen(colour);
        const QRect box(kLeft + indent, y, width - indent, kH);
        const QRect used = p.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        y += used.height() + gap;
    };
    const QFont body = font(34);
    for (const QString& line : lines + QStringList{QString()}) {
        if (line.trimmed().isEmpty()) {
            flush(paragraph, body, QColor(230, 236, 245), 0, 18);
            paragraph.clear();
        } else if (line.startsWith(QLatin1String("## "))) {
            flush(paragraph, body, QColor(230, 236, 245), 0, 18);
            paragraph.clear();
            y += 6;
            flush(line.mid(3), font(38, true), QColor(255, 210, 80), 0, 10);
        } else if (line.startsWith(QLatin1String("- "))) {
            flush(paragraph, body, QColor(230, 236, 245), 0, 18);
            paragraph.clear();
            p.setBrush(QColor(0, 200, 255));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(kLeft + 14, y + 22), 7, 7);
            flush(line.mid(2), body, QColor(230, 236, 245), 40, 10);
        } else {
            paragraph += paragraph.isEmpty() ? line : QLatin1Char(' ') + line;
        }
    }
    return y <= kH - kBottom;
}

// Column `column` of every row of the UI text table, its escapes decoded.
QHash<int, QString> readTexts(const QString& tsv, int column)
{
    QHash<int, QString> out;
    QFile f(tsv);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream s(&f);
    s.setCodec("UTF-8");
    s.readLine();  // the header
    while (!s.atEnd()) {
        const QStringList cells = s.readLine().split(QLatin1Char('\t'));
        if (cells.size() != 5)
            continue;
        QString text;
        const QString raw = cells.at(1 + column);
        for (int i = 0; i < raw.size(); ++i) {
            if (raw.at(i) == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar e = raw.at(++i);
                text += e == QLatin1Char('n') || e == QLatin1Char('r') ? QChar(QLatin1Char(' ')) : e;
            } else {
                text += raw.at(i);
            }
        }
        out.insert(cells.at(0).toInt(), text.simplified());
    }
    return out;
}

// The page's lines with every "{N}" replaced by row N's text; false (with `missing` set) when a
// row has no text in the language.
bool fillNames(QStringList& lines, const QHash<int, QString>& texts, int& missing)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)\\}"));
    for (QString& line : lines) {
        QString out;
        int from = 0;
        for (auto it = placeholder.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int row = m.captured(1).toInt();
            const QString name = texts.value(row);
            if (name.isEmpty()) {
                missing = row;
                return false;
            }
            out += line.mid(from, m.capturedStart() - from) + name;
            from = m.capturedEnd();
        }
        line = out + line.mid(from);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: helpgen <text folder> <picture folder> <uitext.tsv> <language column>\n");
        return 2;
    }
    const QDir in(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QHash<int, QString> texts = readTexts(QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]).toInt());
    if (texts.isEmpty()) {
        std::fprintf(stderr, "helpgen: cannot read the UI texts from %s\n", argv[3]);
        return 1;
    }
    QDir().mkpath(out);
    const QStringList pages = in.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    int number = 0;
    for (const QString& name : pages) {
        ++number;
        QFile f(in.filePath(name));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "helpgen: cannot read %s\n", qPrintable(f.fileName()));
            return 1;
        }
        QTextStream s(&f);
        s.setCodec("UTF-8");
        QStringList lines;
        while (!s.atEnd())
            lines << s.readLine();
        if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("# "))) {
            std::fprintf(stderr, "helpgen: %s does not start with \"# <title>\"\n", qPrintable(f.fileName()));
            return 1;
        }
        int missing = -1;
        if (!fillNames(lines, texts, missing)) {
            std::fprintf(stderr, "helpgen: %s names row %d, which has no text in this language\n",
                         qPrintable(f.fileName()), missing);
            return 1;
        }
        const QString title = lines.takeFirst().mid(2);
        QImage img(kW, kH, QImage::Format_RGB32);
        if (!drawPage(title, lines, number, pages.size(), img)) {
            std::fprintf(stderr, "helpgen: the text of %s does not fit on the page\n", qPrintable(f.fileName()));
            return 1;
        }
        const QString png = out + QLatin1Char('/') + name.left(name.size() - 4) + QStringLiteral(".png");
        if (!img.save(png)) {
            std::fprintf(stderr, "helpgen: cannot write %s\n", qPrintable(png));
            return 1;
        }
    }
    return 0;
}
