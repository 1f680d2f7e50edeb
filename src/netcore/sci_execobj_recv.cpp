/*
 * Turns the head and body bytes of one HTTP message into a CTask_FormData. The constructor reads
 * the head fields and copies the identifying ones into form; body bytes then pile up until the
 * declared length is reached, and analysisIntegrality splits the query off the target and picks
 * one decoder by content type. The public decoders are static and fill the record passed to them,
 * so they also work without a reader object. A JSON body that does not parse is refused with a
 * text in error, while a multipart body merely loses the parts that cannot be used.
 */
#include "netcore/sci_execobj_recv.h"

#include "netcore/jsonbody.h"
#include "netcore/peerquota.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <cmath>
#include <vector>

namespace {

// Bytes up to the first zero byte.
QByteArray bytesUptoNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

// The value of a "Name: value" line the way the peers of this system write it: everything
// after the first ":" (runs of colons collapse), or a null string when there is no value.
QString headerValue(const QString& line)
{
    QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return QString();
    pieces.removeFirst();
    // The space after the colon stays: "Content-Length: 12" gives " 12", so callers trim it or
    // remove the spaces.
    return pieces.join(QLatin1Char(':'));
}

QString headerValueNoSpaces(const QString& line)
{
    QString v = headerValue(line);
    if (!v.isNull())
        v.remove(QLatin1Char(' '));
    return v;
}

// A whole number held by a JSON value, 0 otherwise.
int wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The range is checked before the cast because converting a double outside int's range is
    // undefined. 2.5 and 1e10 both give 0, which the image check later rejects as a size.
    if (!std::isfinite(d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX)
        return 0;
    return int(d);
}

// The whitespace of the name pattern's \S (ASCII only, as the pattern engine sees it).
bool isPatternSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= 9 && u <= 13);
}

} // namespace

// ---------------------------------------------------------------- base

SCI_ExecObj_Recv_Base::~SCI_ExecObj_Recv_Base() = default;

void SCI_ExecObj_Recv_Base::addBody(QByteArray bytes)
{
    body.append(bytes);
}

QByteArray SCI_ExecObj_Recv_Base::showBody()
{
    return body;
}

QString SCI_ExecObj_Recv_Base::showHead()
{
    return head;
}

// ---------------------------------------------------------------- head

SCI_ExecObj_Recv::SCI_ExecObj_Recv(QByteArray headBytes, int idx)
{
    index = idx;
    head = QString::fromUtf8(bytesUptoNul(headBytes));

    const QStringList lines = head.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Looked for on every line, not just the first. "GET /a HTTP/1.1" gives method "GET" and
        // target "/a"; a line with fewer than three pieces leaves both as they were.
        if (line.contains(QLatin1String("HTTP/1.1"))) {
            const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (line.startsWith(QLatin1String("HTTP/1.1"))) {
                method = QStringLiteral("Response");
            } else if (pieces.size() >= 3) {
                method = pieces.at(0);
                target = pieces.at(1);
            }
        }
        // A field is known by its name, the text before the first ":", in any case.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QStringRef name = line.leftRef(colon).trimmed();
        if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0) {
            // A field without a value leaves the member untouched, and when a field is repeated
            // the last one with a value wins.
            const QString v = headerValueNoSpaces(line);
            if (!v.isNull())
                uuid = v;
        } else if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0) {
            const QString v = headerValueNoSpaces(line);
            if (!v.isNull())
                content_type = v;
        } else if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
            const QString v = headerValue(line);
            if (!v.isNull()) {
                // Text that is no decimal int, or is too large for one, counts as 0, and
                // getNeedLength then asks for no body at all.
                bool ok = false;
                const int n = v.trimmed().toInt(&ok, 10);
                content_length = ok ? n : 0;
            }
        } else if (name.compare(QLatin1String("User-ID"), Qt::CaseInsensitive) == 0) {
            const QString v = headerValueNoSpaces(line);
            if (!v.isNull())
                user_id = v;
        }
    }

    // A message that names no sender still gets an id; the session index tells apart two made at
    // the same time text.
    if (uuid.isEmpty())
        uuid = QStringLiteral("defalut#") + CTask_FormData::idTimeText() + QLatin1Char('#') + QString::number(index);

    // Copied only after the loop, when each field has its final value. The url still includes the
    // query here; analysisIntegrality cuts it off.
    form.uuid = uuid;
    form.url = target;
    form.user_id = user_id;
    form.session_index = index;
}

void SCI_ExecObj_Recv::setDuplex_Info(const QHostAddress& address, unsigned short port)
{
    // An IPv4 address mapped into IPv6 is stored in its plain IPv4 form. Call this before
    // decoding, because decodeJson charges its log line to peer_ip.
    form.peer_ip = address.toString().remove(QStringLiteral("::ffff:"));
    form.peer_port = port;
}

int SCI_ExecObj_Recv::getNeedLength()
{
    // Goes negative when more bytes were added than declared; analysisIntegrality takes that as
    // complete too.
    return content_length - body.size();
}

CTask_FormData SCI_ExecObj_Recv::getFormData()
{
    return form;
}

// ---------------------------------------------------------------- body

bool SCI_ExecObj_Recv::analysisIntegrality()
{
    // This is the one refusal that leaves error empty, so false without a text means that bytes
    // are still to come.
    if (getNeedLength() >= 1)
        return false;

    // "/a?x=1&y=2" gives url "/a" with x=1 and y=2. Pairs that do not split into exactly two
    // non-empty pieces, such as "x=" or "x=1=2", are left out, and values are kept as sent,
    // without percent decoding.
    QStringList pieces = target.split(QLatin1Char('?'), Qt::SkipEmptyParts);
    if (pieces.size() >= 2) {
        form.url = pieces.takeFirst();
        const QString queryText = pieces.join(QLatin1Char('?'));
        for (const QString& pair : queryText.split(QLatin1Char('&'))) {
            const QStringList kv = pair.split(QLatin1Char('='), Qt::SkipEmptyParts);
            if (kv.size() == 2)
                form.query.insert(kv.at(0), kv.at(1));
        }
    }

    // A message without a body is complete whatever its content type says; no decoder may see it,
    // as empty text is not valid JSON and would be refused.
    if (body.isEmpty())
        return true;

    // JSON and multipart are matched by containment, so parameters after the type do no harm. The
    // two file types below must match exactly; with a parameter added they end up in raw_body.
    if (content_type.contains(QLatin1String("application/json")))
        return decodeJson(body, form, &error);
    if (content_type.contains(QLatin1String("multipart/form-data"))) {
        // The constructor has already removed the spaces, so "multipart/form-data; boundary=abc"
        // gives "abc" here.
        const int eq = content_type.indexOf(QLatin1Char('='));
        if (eq < 0) {
            error = QStringLiteral("multipart body without boundary");
            return false;
        }
        return analysisIntegrality_multipart(content_type.mid(eq + 1).toUtf8(), body, form);
    }
    if (content_type == QLatin1String("application/octet-stream") || content_type == QLatin1String("image/jpeg"))
        return analysisIntegrality_file(body, form);
    return analysisIntegrality_Default(body, form);
}

bool SCI_ExecObj_Recv::analysisIntegrality_json(const QByteArray& body, CTask_FormData& form)
{
    // Without a place for the error text, a failure shows only in the return value and, while the
    // quota lasts, in the log.
    return decodeJson(body, form, nullptr);
}

bool SCI_ExecObj_Recv::decodeJson(const QByteArray& body, CTask_FormData& form, QString* error)
{
    QJsonParseError err;
    const QJsonDocument doc = parseNetworkJson(body, &err);
    if (doc.isNull() || err.error != QJsonParseError::NoError) {
        // The quota bounds the log lines one peer can cause by sending bad bodies. On failure
        // form.json stays as it was.
        if (peerLogAdmits(form.peer_ip))
            qWarning() << "analysisIntegrality_json" << "json error:" << form.url << err.errorString();
        if (error)
            *error = QStringLiteral("json error: ") + err.errorString();
        return false;
    }
    // Valid JSON whose top level is an array passes as well, but leaves an empty object here.
    form.json = doc.object();
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_file(const QByteArray& body, CTask_FormData& form)
{
    form.files.clear();
    // The empty key marks bytes held in memory rather than a path on disk; SerializeWrite tells
    // the two apart by the same rule.
    form.files.insert(QString(), body);
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_Default(const QByteArray& body, CTask_FormData& form)
{
    form.raw_body = body;
    return true;
}

QString SCI_ExecObj_Recv::partName(const QString& h)
{
    static const QString key = QStringLiteral("name=\"");
    const int keyLen = key.size();
    int lineStart = 0;
    // The last line has no line feed, so lineEnd becomes the text's size and the next lineStart
    // lies beyond it, which ends the loop.
    while (lineStart <= h.size()) {
        int lineEnd = h.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = h.size();
        int occ = h.lastIndexOf(key, lineEnd - 1);
        if (occ >= lineStart) {
            // lastQuote[p]: the last '"' of the run of non-space characters starting at p.
            const int n = lineEnd - lineStart;
            // The extra slot at the end stays -1, so looking at p + 1 is valid for the last
            // character too. One pass from right to left fills the table, after which each
            // occurrence of the key costs a single lookup instead of a new scan.
            std::vector<int> lastQuote(size_t(n) + 1, -1);
            for (int p = n - 1; p >= 0; --p) {
                const QChar c = h.at(lineStart + p);
                if (isPatternSpace(c))
                    lastQuote[p] = -1;
                else if (lastQuote[p + 1] >= 0)
                    lastQuote[p] = lastQuote[p + 1];
                else
                    lastQuote[p] = c == QLatin1Char('"') ? p : -1;
            }
            // The greedy leading .* prefers the last occurrence that can match.
            while (occ >= lineStart) {
                const int s = occ + keyLen - lineStart;
                // The quote must lie beyond s, so name="" does not match and an earlier occurrence
                // is tried. For a line holding just name="ab", s is 6 and the last quote 8, which
                // returns the two characters "ab".
                if (s < n && lastQuote[s] > s)
                    return h.mid(lineStart + s, lastQuote[s] - s);
                // A start of -1 means the end of the string to lastIndexOf, so stepping back from
                // position 0 would find the same occurrence again and never finish.
                if (occ - 1 < lineStart)
                    break;
                occ = h.lastIndexOf(key, occ - 1);
            }
        }
        lineStart = lineEnd + 1;
    }
    return QString();
}

bool SCI_ExecObj_Recv::analysisIntegrality_multipart(const QByteArray& boundary, const QByteArray& body,
                                                     CTask_FormData& form)
{
    QMap<QString, QVariant> texts;      // text and JSON parts
    QMap<QString, QByteArray> binaries; // octet-stream parts

    auto handlePart = [&](const QByteArray& seg) {
        // Always found, because the loop below passes on only segments that contain the blank
        // line.
        const int headEnd = seg.indexOf("\r\n\r\n");
        const QString partHead = QString::fromUtf8(bytesUptoNul(seg.left(headEnd)));
        QByteArray content = seg.mid(headEnd + 4);
        // Integrality_Mat puts a line break between a part's bytes and the next boundary. Left in,
        // those two bytes would make image data longer than its description says, and the image
        // would be dropped.
        if (content.size() >= 2)
            content.chop(2);

        QString name;
        QString type;
        for (const QString& line : partHead.split(QStringLiteral("\r\n"))) {
            if (line.contains(QLatin1String("Content-Disposition"))) {
                // Looked for in the part head only: the pattern over a whole segment of image
                // bytes costs time quadratic in the line lengths.
                name = partName(partHead);
            } else if (line.contains(QLatin1String("Content-Type"))) {
                const QStringList pieces = line.split(QLatin1Char(':'));
                if (pieces.size() == 2)
                    type = pieces.at(1);
            }
        }
        if (name.isEmpty())
            return;
        if (type.contains(QLatin1String("application/json"))) {
            QJsonParseError err;
            const QJsonDocument doc = parseNetworkJson(content, &err);
            // A part that does not parse is left out without failing the message.
            if (!doc.isNull() && err.error == QJsonParseError::NoError)
                texts.insert(name, QVariant(doc.object()));
        } else if (type.contains(QLatin1String("application/octet-stream"))) {
            binaries.insert(name, content);
        } else {
            texts.insert(name, QVariant(QString::fromUtf8(bytesUptoNul(content))));
        }
    };

    int p = 0;
    if (!body.isEmpty()) {
        do {
            // Each segment ends where the next boundary starts, and p then skips the boundary and
            // the line break after it. A body that opens with the boundary gives an empty first
            // segment, and bytes after the last boundary are never handled, so the last part needs
            // a closing one.
            const int b = body.indexOf(boundary, p);
            if (b < 0)
                break;
            const QByteArray seg = body.mid(p, b - p);
            p = b + boundary.size() + 2;
            if (!seg.isEmpty() && seg.contains("\r\n\r\n"))
                handlePart(seg);
        } while (p < body.size());
    }

    // Images are put together only after all parts are collected, because a description may come
    // before the data it refers to.
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
        const QString& name = it.key();
        if (it.value().userType() != QMetaType::QJsonObject) {
            form.parts.insert(name, it.value());
            continue;
        }
        const QJsonObject obj = it.value().toJsonObject();
        // Both signs are needed for an image description; any other JSON object is an ordinary
        // part.
        if (!obj.contains(QLatin1String("data_type")) || !name.contains(QLatin1String("-info"))) {
            form.parts.insert(name, it.value());
            continue;
        }
        // An image description and its data part.
        const int channels = wholeNumber(obj.value(QLatin1String("channels")));
        const int width = wholeNumber(obj.value(QLatin1String("size_width")));
        const int height = wholeNumber(obj.value(QLatin1String("size_height")));
        const QString dataKey = obj.value(QLatin1String("datakey")).toString();
        auto data = binaries.constFind(dataKey);
        // A description without its data part disappears: it goes neither to images nor to parts.
        if (data == binaries.constEnd())
            continue;
        // Only one and three channels describe an image this reader can build; any other
        // count would make the image and the bytes checked against it differ in size.
        if (width <= 0 || height <= 0 || (channels != 1 && channels != 3))
            continue;
        // The size must match exactly before memcpy runs, or it would write past the image or
        // leave part of it unset. 640 x 480 with three channels needs 921600 bytes.
        if (qint64(width) * height * channels != data->size())
            continue;
        // A newly allocated matrix stores its rows back to back, so one copy fills it. The image
        // is filed under the description's name, "-info" included, not under its datakey.
        cv::Mat img(height, width, channels == 1 ? CV_8UC1 : CV_8UC3);
        memcpy(img.data, data->constData(), size_t(data->size()));
        form.images.insert(name, img);
    }
    return true;
}
