/*
 * Parses an HTTP/1.x response piece by piece and passes the decoded body to a sink. Bytes given to
 * feed collect in pending_ until the blank line that ends the head; parseHead then checks the
 * status, picks the framing and moves the state to Body. From there body routes each piece by
 * framing, chunked runs a second state machine over the chunk lines, and give is the one place
 * that calls the sink. Done and Failed are final: later calls to feed, end or fail change nothing.
 */
#include "archive/httpbodydecoder.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace {

// A chunk larger than this is taken for a malformed size.
constexpr qint64 kMaxChunk = qint64(1) << 40;
// A chunk's size line or a trailer line longer than this is malformed.
constexpr int kMaxLine = 4096;

} // namespace

HttpBodyDecoder::HttpBodyDecoder(Sink sink)
    : sink_(std::move(sink))
{
}

void HttpBodyDecoder::feed(const QByteArray& bytes)
{
    if (state_ == State::Head) {
        // Searching the whole collected head, not just the new bytes, finds a blank line that was
        // split between two calls.
        pending_ += bytes;
        int end = pending_.indexOf("\r\n\r\n");
        int skip = 4;
        const int bare = pending_.indexOf("\n\n");
        // The earlier blank line wins, so a body containing the other form is not taken for head.
        // In "HTTP/1.1 200 OK\n\nab\r\n\r\n" the bare one at 15 beats the one at 19, and the body
        // starts at 17.
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            skip = 2;
        }
        if (end < 0) {
            if (pending_.size() > kMaxHeadBytes)
                setFailed(QStringLiteral("a response head longer than %1 bytes").arg(kMaxHeadBytes));
            return;
        }
        const QByteArray head = pending_.left(end);
        const QByteArray rest = pending_.mid(end + skip);
        // Emptied before any body byte is decoded, because chunked collects its own lines in the
        // same buffer.
        pending_.clear();
        parseHead(head);
        // parseHead may already have ended in Failed, or in Done for a zero length; the rest is
        // then dropped.
        if (state_ == State::Body && !rest.isEmpty())
            body(rest.constData(), rest.size());
        return;
    }
    if (state_ == State::Body && !bytes.isEmpty())
        body(bytes.constData(), bytes.size());
}

void HttpBodyDecoder::end()
{
    if (state_ == State::Body && framing_ == Framing::UntilClose) {
        state_ = State::Done;
        return;
    }
    // A response already Done or Failed matches neither branch and keeps its result. For Length
    // the total is rebuilt from the two counters: 40 bytes received with 60 remaining reads "40 of
    // 100".
    if (state_ == State::Head)
        setFailed(QStringLiteral("the connection closed before the response's head was complete"));
    else if (state_ == State::Body)
        setFailed(framing_ == Framing::Chunked
                      ? QStringLiteral("the connection closed after %1 bytes, before the body's last chunk").arg(bodyBytes_)
                      : QStringLiteral("the connection closed after %1 of %2 bytes").arg(bodyBytes_).arg(bodyBytes_ + remaining_));
}

void HttpBodyDecoder::fail(const QString& why)
{
    if (!finished())
        setFailed(why);
}

void HttpBodyDecoder::setFailed(const QString& why)
{
    state_ = State::Failed;
    error_ = why;
    pending_.clear();
}

void HttpBodyDecoder::parseHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    const QByteArray statusLine = lines.value(0);
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    status_ = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") ? parts[1].toInt(&ok) : 0;
    // ok stays false when the line has fewer than two parts, so parts[1] is not touched then.
    if (!ok || parts[1].size() != 3) {
        setFailed(QStringLiteral("not an HTTP response: \"%1\"").arg(QString::fromLatin1(statusLine.left(80))));
        return;
    }
    if (status_ != 200) {
        setFailed(QStringLiteral("the server answered \"%1\"").arg(QString::fromLatin1(statusLine.left(80))));
        return;
    }
    // -1 stands for no Content-Length, since 0 is a valid length. A repeated header is accepted
    // only if it gives the same number.
    qint64 length = -1;
    bool chunkedCoding = false;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool valid = false;
            const qint64 n = value.toLongLong(&valid);
            if (!valid || n < 0 || (length >= 0 && n != length)) {
                setFailed(QStringLiteral("an unusable Content-Length \"%1\"").arg(QString::fromLatin1(value.left(40))));
                return;
            }
            length = n;
        } else if (name == "transfer-encoding") {
            // The last coding applied decides how the body ends.
            chunkedCoding = value.toLower().split(',').last().trimmed() == "chunked";
        }
    }
    if (!chunkedCoding && length < 0 && provableEnd_) {
        setFailed(QStringLiteral("the response names neither its length nor a chunked coding: a cut body could not be told "
                                 "from a whole one"));
        return;
    }
    // With a chunked coding any Content-Length is ignored, so the bound is not checked against it
    // here; give applies the bound as the bytes come.
    if (!chunkedCoding && maxBody_ >= 0 && length > maxBody_) {
        setFailed(QStringLiteral("a body of %1 bytes, more than the %2 taken").arg(length).arg(maxBody_));
        return;
    }
    state_ = State::Body;
    if (chunkedCoding) {
        framing_ = Framing::Chunked;
        chunk_ = Chunk::Size;
    } else if (length >= 0) {
        framing_ = Framing::Length;
        remaining_ = length;
        // An empty body is finished here, since no body byte need ever arrive to make body() do
        // it.
        if (remaining_ == 0)
            state_ = State::Done;
    } else {
        framing_ = Framing::UntilClose;
    }
}

// Hands one piece to the sink, or fails the response and returns false. The bound is checked
// first, so a piece that would cross it is refused whole: with a bound of 10 and 8 bytes given, a
// piece of 3 fails and bodyBytes_ stays 8. Only pieces the sink accepted are counted.
bool HttpBodyDecoder::give(const char* p, qint64 n)
{
    if (n <= 0)
        return true;
    if (maxBody_ >= 0 && bodyBytes_ + n > maxBody_) {
        setFailed(QStringLiteral("a body of more than the %1 bytes taken").arg(maxBody_));
        return false;
    }
    if (sink_ && !sink_(p, n)) {
        setFailed(QStringLiteral("the body could not be stored"));
        return false;
    }
    bodyBytes_ += n;
    return true;
}

void HttpBodyDecoder::body(const char* p, qint64 n)
{
    switch (framing_) {
    case Framing::UntilClose:
        // The result can be ignored: a refusal has already set Failed, and there is no remaining
        // count to keep.
        give(p, n);
        return;
    case Framing::Length: {
        const qint64 take = std::min(n, remaining_);
        if (!give(p, take))
            return;
        remaining_ -= take;
        if (remaining_ == 0)
            state_ = State::Done;  // bytes beyond the declared length are not the body's
        return;
    }
    case Framing::Chunked:
        chunked(p, n);
        return;
    }
}

// Walks the piece, switching between raw data and lines. "5\r\nhello\r\n0\r\n\r\n" goes Size (5),
// Data (5 bytes), DataEnd, Size (0), Trailer, and the empty line gives Done. All progress lives in
// members, so a piece may end at any byte. The loop also stops on Done or Failed, leaving bytes
// after the body unread.
void HttpBodyDecoder::chunked(const char* p, qint64 n)
{
    while (n > 0 && state_ == State::Body) {
        if (chunk_ == Chunk::Data) {
            const qint64 take = std::min(n, remaining_);
            if (!give(p, take))
                return;
            remaining_ -= take;
            p += take;
            n -= take;
            if (remaining_ == 0)
                chunk_ = Chunk::DataEnd;
            continue;
        }
        // A line: the chunk's size, the line end after its data, or a trailer line.
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(n)));
        const qint64 take = nl ? qint64(nl - p) + 1 : n;
        pending_.append(p, int(take));
        p += take;
        n -= take;
        // The line goes on in the next piece; what came so far waits in pending_, up to the limit.
        if (!nl) {
            if (pending_.size() > kMaxLine)
                setFailed(QStringLiteral("a malformed chunked body (a line longer than %1 bytes)").arg(kMaxLine));
            continue;
        }
        QByteArray line = pending_;
        pending_.clear();
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        switch (chunk_) {
        case Chunk::Size: {
            const int extensions = line.indexOf(';');
            const QByteArray hex = (extensions < 0 ? line : line.left(extensions)).trimmed();
            // Sixteen hex digits are as many as 64 bits hold. The later tests turn away a value
            // that does not parse, a negative one such as "-5", and one above kMaxChunk.
            bool ok = !hex.isEmpty() && hex.size() <= 16;
            const qint64 size = ok ? hex.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0 || size > kMaxChunk) {
                setFailed(QStringLiteral("a malformed chunk size \"%1\"").arg(QString::fromLatin1(line.left(40))));
                return;
            }
            remaining_ = size;
            chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::DataEnd:
            if (!line.isEmpty()) {
                setFailed(QStringLiteral("a malformed chunked body (no line end after a chunk)"));
                return;
            }
            chunk_ = Chunk::Size;
            break;
        case Chunk::Trailer:
            if (line.isEmpty())
                state_ = State::Done;  // the last chunk and its trailer: the body is whole
            break;
        case Chunk::Data:
            break;
        }
    }
}
