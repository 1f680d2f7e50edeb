#pragma once
// The compact JSON text of a large value (the "result" of a reply of megabytes) in pieces of at
// most kPieceBytes, made by the thread that reads the value's parts and written by a session a
// piece at a time as its peer takes them. No thread ever makes, grows, copies or frees one block
// of megabytes for it: the allocator does such a copy under its lock, and a thread that allocates
// meanwhile (the GUI thread, between a trigger and its output) waits for it, the longer the less
// the copying thread gets of the cores. The socket holds a piece or two at a time, however slowly
// the peer reads.
#include <QByteArray>
#include <QJsonArray>
#include <QList>

class JsonPieces {
public:
    static constexpr int kPieceBytes = 64 * 1024;

    // Adds text at the end: the last piece is filled up to kPieceBytes, then new ones follow.
    void append(const char* data, qint64 size);
    void append(const QByteArray& text) { append(text.constData(), text.size()); }
    // Adds the elements of an array, comma-separated, as they stand inside its compact text
    // ("[a,b]" gives "a,b"); `first`: no comma before them.
    void appendElements(const QJsonArray& elements, bool first);
    // Puts small text (at most kPieceBytes) in front of everything, as a piece of its own.
    void prepend(const QByteArray& text);

    qint64 size() const { return size_; }
    int count() const { return pieces_.size(); }
    const QByteArray& piece(int i) const { return pieces_.at(i); }
    // The whole text, for a writer that does not stream (and for tests).
    QByteArray whole() const;

    // The compact JSON text of a string (quoted and escaped as the JSON writer does).
    static QByteArray quoted(const QString& text);

private:
    QList<QByteArray> pieces_;
    qint64 size_ = 0;
};
