// The update server's listings and the names of its packages: what the crawl and the download
// take from text a server sent. Plain functions of their input, run in any thread.
#include "archive/versiondownloaddialog.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

namespace {

// The package extensions, in the order the listing is searched for them.
const QStringList kExtensions{QStringLiteral("gz"), QStringLiteral("tar"), QStringLiteral("rar")};

// The most attributes one tag of the markup holds, counted as "=" outside quoted values (over, never
// under: an "=" of a comment counts too). Entities cannot add attributes to a tag.
int mostAttributes(const QByteArray& markup)
{
    int most = 0, n = 0;
    bool inTag = false;
    char quote = 0;
    for (const char c : markup) {
        if (!inTag) {
            if (c == '<') {
                inTag = true;
                n = 0;
            }
        } else if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=') {
            most = qMax(most, ++n);
        } else if (c == '>') {
            inTag = false;
        }
    }
    return most;
}

} // namespace

QString VersionDownloadDialog::updateFileName(const QString& packageName)
{
    // The extension run at the name's end: V17.5.tar.gz gives .tar.gz, V17.5_hangzhou.tar.gz too;
    // nothing else of the name (a server's choice) reaches the stored name.
    int start = packageName.size();
    for (bool more = true; more;) {
        more = false;
        for (const QString& e : kExtensions) {
            const QString suffix = QLatin1Char('.') + e;
            if (packageName.leftRef(start).endsWith(suffix)) {
                start -= suffix.size();
                more = true;
                break;
            }
        }
    }
    if (start == packageName.size())
        return QString();
    return QStringLiteral("newupdate") + packageName.mid(start);
}

QString VersionDownloadDialog::packageCandidate(const QString& token)
{
    QString best;
    for (const QString& e : kExtensions) {
        const int p = token.lastIndexOf(QLatin1Char('.') + e);
        if (p < 0)
            continue;
        const QString cand = token.left(p + e.size() + 1);
        if ((cand.startsWith(QLatin1String("V17")) || cand.startsWith(QLatin1String("v17"))) && cand.size() > best.size())
            best = cand;
    }
    return best;
}

ListingEntries VersionDownloadDialog::readListing(const QByteArray& bytes)
{
    ListingEntries out;
    QByteArray b = bytes;
    const int nul = b.indexOf('\0');
    if (nul >= 0)
        b.truncate(nul);
    if (b.size() > kMaxListingBytes) {
        out.error = QStringLiteral("more than %1 bytes").arg(kMaxListingBytes);
        return out;
    }
    if (b.count('\n') > kMaxListingLines) {
        out.error = QStringLiteral("more than %1 lines").arg(kMaxListingLines);
        return out;
    }
    // Every "/" ends a name the listing is cut into (a row of the layout holds three at most).
    if (b.count('/') > kMaxListingSlashes) {
        out.error = QStringLiteral("more than %1 \"/\"").arg(kMaxListingSlashes);
        return out;
    }
    QString body = QString::fromLatin1(b);
    body.remove(QStringLiteral("<hr>"));
    const QByteArray document = body.toLocal8Bit();
    // The document parser descends once per element level on its thread's stack: half a megabyte
    // of nested elements overflows it. A reader that keeps its levels on the heap looks first, and
    // only a document it reads whole, nested no deeper than a listing ever is, is parsed.
    // That reader checks each attribute against the others of its element: thousands of them on
    // one element take it seconds.
    if (mostAttributes(document) > kMaxListingAttributes) {
        out.error = QStringLiteral("more than %1 attributes on one element").arg(kMaxListingAttributes);
        return out;
    }
    QXmlStreamReader look(document);
    for (int depth = 0; !look.atEnd();) {
        const QXmlStreamReader::TokenType t = look.readNext();
        if (t == QXmlStreamReader::StartElement && ++depth > kMaxListingNesting) {
            out.error = QStringLiteral("elements nested more than %1 deep").arg(kMaxListingNesting);
            return out;
        }
        if (t == QXmlStreamReader::EndElement)
            --depth;
    }
    if (look.hasError()) {
        out.error = QStringLiteral("Parse error at line %1, column %2: %3").arg(look.lineNumber()).arg(look.columnNumber()).arg(look.errorString());
        return out;
    }
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(document, &message, &line, &column)) {
        out.error = QStringLiteral("Parse error at line %1, column %2: %3").arg(line).arg(column).arg(message);
        return out;
    }
    out = listingEntries(doc.documentElement());
    // Names need not stand one to a line ("/" ends one too): the entries are bounded themselves,
    // each package being a button to build in the GUI thread.
    int entries = 0;
    for (const ListingEntries::Body& body : qAsConst(out.bodies))
        entries += body.packages.size() + body.folders.size();
    if (entries > kMaxListingEntries) {
        out = ListingEntries();
        out.error = QStringLiteral("more than %1 entries").arg(kMaxListingEntries);
    }
    return out;
}

ListingEntries VersionDownloadDialog::listingEntries(const QDomElement& root)
{
    ListingEntries out;
    out.wellFormed = true;
    for (QDomElement el = root.firstChildElement(); !el.isNull(); el = el.nextSiblingElement()) {
        if (el.tagName() != QLatin1String("body"))
            continue;
        QStringList tokens;
        for (const QString& piece : el.text().split(QLatin1Char('/')))
            tokens += piece.split(QStringLiteral("\r\n"));
        ListingEntries::Body body;
        for (int i = 0; i + 1 < tokens.size(); ++i) {
            const QString cand = VersionDownloadDialog::packageCandidate(tokens.at(i));
            if (!cand.isEmpty())
                body.packages.append(cand);
        }
        // Sub-folders count only where no package is: such a listing is not looked into further.
        if (body.packages.isEmpty()) {
            for (int i = 1; i + 1 < tokens.size(); ++i) {
                if (!tokens.at(i).startsWith(QLatin1Char(' ')))
                    continue;
                const QString prev = tokens.at(i - 1);
                // "." and ".." name no folder of the tree, whatever a server lists.
                if (prev == QLatin1String(".") || prev == QLatin1String(".."))
                    continue;
                if (!prev.contains(QLatin1Char('V')) || prev == QLatin1String("V17"))
                    body.folders.append(prev);
            }
        }
        out.bodies.append(body);
    }
    return out;
}

