#pragma once
// The writer of one HTTP/1.1 message: turns a request record into a start line, head lines
// and a body (JSON, multipart images, a streamed file, raw bytes or nothing) on a socket.
// A record with a url is written as a request; one without is a reply, and its JSON and empty
// bodies are wrapped in the envelope {"code","msg","result"}.
#include "netcore/ctask_formdata.h"

#include <QMetaType>
#include <atomic>

class QHostAddress;
class QTcpSocket;

class SCI_ExecObj_Send {
public:
    // The fixed multipart boundary: 24 hyphens and "tcpservreactor".
    static const char* const kBoundary;

    SCI_ExecObj_Send() = default;
    explicit SCI_ExecObj_Send(const CTask_FormData& form);

    // Writes the message to the socket; runs in the thread that owns the socket.
    void SerializeWrite(QTcpSocket* socket);
    // The whole message, for the kinds that go out in one write (a JSON object or nothing),
    // exactly as SerializeWrite writes it to a connected socket whose peer is peerHost
    // ("address:port"); false for images and files, which only SerializeWrite sends, and for a
    // result in pieces, which a session streams.
    bool serializeSmall(QByteArray* out, const QString& peerHost);
    // For a sender that streams a file body itself: the head SerializeWrite writes before
    // `size` bytes of the record's file, and the whole message it writes in place of a file
    // that cannot be opened; both for a peer `peerHost` ("address:port").
    // Builds the whole message for a peer `peerHost` into `built` (a JSON object or nothing) ahead
    // of its write, in any thread; a session writes built bytes as they are.
    void buildWhole(const QString& peerHost);
    static QByteArray fileHead(CTask_FormData form, const QString& peerHost, qint64 size);
    // For a sender that streams a reply's result pieces itself (CTask_FormData::result_pieces):
    // the head and the bytes before the pieces, and the bytes after them.
    static QByteArray piecesHead(CTask_FormData form, const QString& peerHost);
    static QByteArray piecesTail(const CTask_FormData& form);
    static QByteArray missingFileMessage(CTask_FormData form, const QString& peerHost);
    // The peer as the HOST line gives it: address (without "::ffff:") and port.
    static QString hostText(const QHostAddress& address, quint16 port);

    void Integrality_Empty(CTask_FormData& form);
    void Integrality_Json(CTask_FormData& form);
    void Integrality_BinaryStream(CTask_FormData& form);
    void Integrality_Mat(CTask_FormData& form);
    void Integrality_File(CTask_FormData& form);
    void SendFixLand(const QByteArray& data);

    // The longest a file transfer may take from its head on (30000 ms); a stalled reader
    // gets fewer bytes than announced. Tests shorten it.
    static void setFileTransferLimitMs(int ms);
    static int fileTransferLimitMs();

    qint64 create_ms = 0;
    CTask_FormData form;
    QByteArray built;  // the whole message, when built ahead (buildWhole)
    QTcpSocket* socket = nullptr;

    static std::atomic<int> _increase_index_task;

private:
    bool canWrite() const;
    QByteArray buildHead(CTask_FormData& form, const QString& firstLine, const QString& contentType,
                         qint64 contentLength) const;
    static QByteArray buildHead(const CTask_FormData& form, const QString& peerHost, const QString& firstLine,
                                const QString& contentType, qint64 contentLength);
    static QByteArray envelope(const CTask_FormData& form);
    // The envelope up to its "result" value: {"code":..,"msg":..,"result":
    static QByteArray envelopeHead(const CTask_FormData& form);
    static QByteArray emptyMessage(CTask_FormData& form, const QString& peerHost);
    static QByteArray jsonMessage(CTask_FormData& form, const QString& peerHost);
    void writeMissingFile(CTask_FormData& form);
    static void reportImageStatistics(double seconds);
};

Q_DECLARE_METATYPE(SCI_ExecObj_Send)
