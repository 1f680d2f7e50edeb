/*
 * Collects a long JSON text as a list of pieces instead of one growing buffer; size_ stays the sum
 * of their lengths, which whole() reserves before joining them.
 */
#include "netcore/jsonpieces.h"

#include <QJsonDocument>

void JsonPieces::append(const char* data, qint64 size)
{
    size_ += size;
    while (size > 0) {
        // >= and not ==: a prepended text may be longer than kPieceBytes, which would make n
        // negative.
        if (pieces_.isEmpty() || pieces_.last().size() >= kPieceBytes) {
            pieces_.append(QByteArray());
            pieces_.last().reserve(kPieceBytes);
        }
        QByteArray& last = pieces_.last();
        const int n = int(qMin<qint64>(size, kPieceBytes - last.size()));
        last.append(data, n);
        data += n;
        size -= n;
    }
}

void JsonPieces::appendElements(const QJsonArray& elements, bool first)
{
    // An empty later batch would otherwise leave a stray comma.
    if (elements.isEmpty())
        return;
    const QByteArray text = QJsonDocument(elements).toJson(QJsonDocument::Compact);
    if (!first)
        append(",", 1);
    // Cuts the array's own brackets: [1,2] goes in as 1,2.
    append(text.constData() + 1, text.size() - 2);
}

void JsonPieces::prepend(const QByteArray& text)
{
    if (text.isEmpty())
        return;
    pieces_.prepend(text);
    size_ += text.size();
}

QByteArray JsonPieces::whole() const
{
    QByteArray out;
    out.reserve(int(size_));
    for (const QByteArray& p : pieces_)
        out += p;
    return out;
}

QByteArray JsonPieces::quoted(const QString& text)
{
    // The one-element array is there for Qt's string escaping.
    const QByteArray one = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);  // ["..."]
    return one.mid(1, one.size() - 2);
}
