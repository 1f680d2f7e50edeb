#pragma once
// The reader of the update server's HTTP responses: its head, then its body handed over as it
// arrives. The body counts as whole only when it is provably so: as many bytes as its
// Content-Length says, or a chunked body ended by its last (empty) chunk; a body without either
// ends with the connection, unless the reader requires a provable end (a package: a cut one
// could not be told from a whole one), which makes such a response a failure. A body larger
// than the reader's bound fails as soon as that shows (a Content-Length above it at once). A
// response cut short, one that is not "200", or a malformed one is a failure, with the reason.
// The bytes may come split anywhere.
#include <QByteArray>
#include <QString>

#include <functional>

class HttpBodyDecoder {
public:
    // Receives the body's bytes in order; false (a write that failed) fails the response.
    using Sink = std::function<bool(const char* data, qint64 size)>;
    explicit HttpBodyDecoder(Sink sink);

    // Before the first feed: a body must end provably (length or chunks); at most this many
    // body bytes (negative: no bound).
    void requireProvableEnd(bool require) { provableEnd_ = require; }
    void setMaxBodyBytes(qint64 bytes) { maxBody_ = bytes; }

    // The next bytes of the response, as they came from the connection.
    void feed(const QByteArray& bytes);
    // The server closed the connection: a body still missing bytes fails.
    void end();
    // Fails the response from outside (a timeout, a socket error), unless it is already whole.
    void fail(const QString& why);

    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    bool finished() const { return done() || failed(); }
    QString error() const { return error_; }
    int status() const { return status_; }
    qint64 bodyBytes() const { return bodyBytes_; }

    static constexpr int kMaxHeadBytes = 64 * 1024;

private:
    enum class State { Head, Body, Done, Failed };
    enum class Framing { Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void parseHead(const QByteArray& head);
    void body(const char* p, qint64 n);
    void chunked(const char* p, qint64 n);
    bool give(const char* p, qint64 n);
    void setFailed(const QString& why);

    Sink sink_;
    State state_ = State::Head;
    Framing framing_ = Framing::UntilClose;
    Chunk chunk_ = Chunk::Size;
    QByteArray pending_;   // the head, or a chunk's size, end or trailer line, not yet whole
    qint64 remaining_ = 0; // of the body (Length) or of the current chunk (Chunked)
    qint64 bodyBytes_ = 0;
    qint64 maxBody_ = -1;
    bool provableEnd_ = false;
    int status_ = 0;
    QString error_;
};
