/*
 * Turns a CTask_FormData into the bytes of an HTTP message, in two ways. SerializeWrite writes to
 * a connected socket and chooses the body by package type, while serializeSmall and buildWhole
 * only produce bytes and take the peer's host as text, so they need no socket. Both use the same
 * head, envelope and JSON builders, which keeps their output alike. A body is measured before its
 * head is built, because Content-Length goes out first. Files follow in chunks, paced by the
 * socket's bytesWritten signal inside a local event loop.
 */
#include "netcore/sci_execobj_send.h"

#include "core/publictools.h"
#include "netcore/jsonpieces.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpSocket>
#include <QTimer>

// Used in the body exactly as in the Content-Type header, with no dashes added, because
// analysisIntegrality_multipart searches the body for the very text it finds in the header.
const char* const SCI_ExecObj_Send::kBoundary = "------------------------tcpservreactor";
std::atomic<int> SCI_ExecObj_Send::_increase_index_task{0};

namespace {
// Atomic, so one thread may change the limit while others send; a transfer reads it once, at its
// start.
std::atomic<int> gFileTransferLimitMs{30000};
constexpr qint64 kSendChunk = 65536;
const QString kMissingFileMsg = QStringLiteral("未查询到需要获取的图片文件");

// Image statistics across all writing threads.
QMutex gImgStatMutex;
// Everything from here to gRoundTimes is read and written only under gImgStatMutex. A zero
// minimum, maximum or round time means that none has been recorded yet.
int gSendTimes = 0;
double gStorageAll = 0, gMinTime = 0, gMaxTime = 0;
qint64 gRoundTimes = 0;

QByteArray dispositionHead(const QString& name, const char* type)
{
    return QByteArray("Content-Disposition: form-data; name=\"") + name.toUtf8() + "\"\r\nContent-Type: " + type
        + "\r\n\r\n";
}
} // namespace

SCI_ExecObj_Send::SCI_ExecObj_Send(const CTask_FormData& f)
    : form(f)
{
    // The counter keeps ids apart when several records are made at the same time text; being
    // atomic, it also does so across threads.
    if (form.uuid.isEmpty())
        form.uuid = QStringLiteral("virorave#") + CTask_FormData::idTimeText()
            + QLatin1Char('#') + QString::number(++_increase_index_task);
    create_ms = gettimeofday_ms();
}

void SCI_ExecObj_Send::setFileTransferLimitMs(int ms)
{
    gFileTransferLimitMs = ms;
}

int SCI_ExecObj_Send::fileTransferLimitMs()
{
    return gFileTransferLimitMs;
}

bool SCI_ExecObj_Send::canWrite() const
{
    // SerializeWrite sets the socket for the length of its own run and clears it afterwards, so a
    // writer called with none set does nothing.
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

void SCI_ExecObj_Send::SerializeWrite(QTcpSocket* s)
{
    socket = s;
    switch (form.getTaskPkgType()) {
    case 1:
        form.content_type = QStringLiteral("application/json");
        Integrality_Json(form);
        break;
    case 2: {
        form.content_type = QStringLiteral("multipart/form-data");
        // Covers converting the images and handing the bytes to the socket, not their arrival at
        // the peer. The statistics are kept in seconds.
        const qint64 t0 = gettimeofday_ms();
        Integrality_Mat(form);
        reportImageStatistics(double(gettimeofday_ms() - t0) / 1000.0);
        break;
    }
    case 3: {
        if (form.content_type.isEmpty())
            form.content_type = QStringLiteral("application/octet-stream");
        // firstKey and first need an entry, so package type 3 must imply that files is not empty.
        const QString path = form.files.firstKey();
        const QByteArray bytes = form.files.first();
        // A path to an existing file is streamed from disk, bytes under an empty key are sent from
        // memory, and anything else, such as a path whose file has gone, is answered as missing.
        if (!path.isEmpty() && QFileInfo(path).isFile())
            Integrality_File(form);
        else if (path.isEmpty() && !bytes.isEmpty())
            Integrality_BinaryStream(form);
        else
            writeMissingFile(form);
        break;
    }
    default:
        Integrality_Empty(form);
        break;
    }
    socket = nullptr;
}

void SCI_ExecObj_Send::writeMissingFile(CTask_FormData& f)
{
    // Changes the record it is given, so after SerializeWrite the form itself carries the error
    // code and message.
    f.code = 1;
    f.msg = kMissingFileMsg;
    f.content_type = QStringLiteral("application/json");
    Integrality_Json(f);
}

QString SCI_ExecObj_Send::hostText(const QHostAddress& address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString().remove(QStringLiteral("::ffff:"))).arg(port);
}

QByteArray SCI_ExecObj_Send::buildHead(CTask_FormData& f, const QString& firstLine, const QString& contentType,
                                       qint64 contentLength) const
{
    // Reads the socket without checking it, so callers must have passed canWrite first.
    return buildHead(f, hostText(socket->peerAddress(), socket->peerPort()), firstLine, contentType, contentLength);
}

QByteArray SCI_ExecObj_Send::buildHead(const CTask_FormData& f, const QString& peerHost, const QString& firstLine,
                                       const QString& contentType, qint64 contentLength)
{
    QByteArray h;
    h.reserve(160 + f.uuid.size() + firstLine.size());
    h += firstLine.toUtf8();
    h += "\r\nHOST: ";
    h += peerHost.toUtf8();
    h += "\r\nUser-Agent: ";
    h += f.uuid.toUtf8();
    h += "\r\n";
    // A null type leaves the line out, which is how emptyMessage sends a head without
    // Content-Type; an empty but non-null one would still write it.
    if (!contentType.isNull()) {
        h += "Content-Type: ";
        h += contentType.toUtf8();
        h += "\r\n";
    }
    if (!f.device_id.isEmpty()) {
        h += "Device-ID: ";
        h += f.device_id.toUtf8();
        h += "\r\n";
    }
    h += "Content-Length: ";
    h += QByteArray::number(contentLength);
    h += "\r\n";
    for (auto it = f.headers.constBegin(); it != f.headers.constEnd(); ++it) {
        h += it.key().toUtf8();
        h += ": ";
        h += it.value().toUtf8();
        h += "\r\n";
    }
    h += "\r\n";
    return h;
}

QByteArray SCI_ExecObj_Send::envelopeHead(const CTask_FormData& f)
{
    // "OK" needs no escaping and so skips the JSON writer. The text stops where the result value
    // belongs: code 0 gives {"code":0,"msg":"OK","result": and whoever uses it must add the value
    // and the closing brace.
    const QByteArray msg = f.msg == QLatin1String("OK") ? QByteArrayLiteral("\"OK\"") : JsonPieces::quoted(f.msg);
    return "{\"code\":" + QByteArray::number(f.code) + ",\"msg\":" + msg + ",\"result\":";
}

QByteArray SCI_ExecObj_Send::envelope(const CTask_FormData& f)
{
    // {"code":..,"msg":..,"result":{..}}, compact with its keys in order, assembled without
    // copying the result object into another one.
    return envelopeHead(f) + QJsonDocument(f.json).toJson(QJsonDocument::Compact) + '}';
}

QByteArray SCI_ExecObj_Send::piecesHead(CTask_FormData f, const QString& peerHost)
{
    f.content_type = QStringLiteral("application/json");
    const QString first = f.getResponseFirstLine();
    const QByteArray before = f.url.isEmpty() ? envelopeHead(f) : QByteArray();
    // The length covers all that follows the head: the envelope's start, the pieces and the tail.
    // With code 0 and "OK" the start is 30 bytes, so 100000 bytes of pieces give 30 + 100000 + 1 =
    // 100031. A streaming caller must send exactly the pieces and then piecesTail, or the peer
    // misjudges where the message ends.
    const qint64 length = before.size() + (f.result_pieces ? f.result_pieces->size() : 0) + piecesTail(f).size();
    return buildHead(f, peerHost, first, f.content_type, length) + before;
}

QByteArray SCI_ExecObj_Send::piecesTail(const CTask_FormData& f)
{
    // Must follow the same test as piecesHead: only a record without a url is wrapped in an
    // envelope that needs closing.
    return f.url.isEmpty() ? QByteArrayLiteral("}") : QByteArray();
}

QByteArray SCI_ExecObj_Send::emptyMessage(CTask_FormData& f, const QString& peerHost)
{
    const QString first = f.getResponseFirstLine();
    QByteArray body;
    if (f.url.isEmpty()) {
        // Works on a copy, so the reply shows an empty result while the caller's record keeps its
        // json.
        CTask_FormData reply(f);
        reply.json = QJsonObject();
        body = envelope(reply);
    }
    return buildHead(f, peerHost, first, QString(), body.size()) + body;
}

QByteArray SCI_ExecObj_Send::jsonMessage(CTask_FormData& f, const QString& peerHost)
{
    // Joins the pieces into one block, for writers that do not stream; serializeSmall turns such
    // records away before they get here.
    if (f.result_pieces)
        return piecesHead(f, peerHost) + f.result_pieces->whole() + piecesTail(f);
    const QString first = f.getResponseFirstLine();
    const QByteArray body = f.url.isEmpty() ? envelope(f) : QJsonDocument(f.json).toJson(QJsonDocument::Compact);
    return buildHead(f, peerHost, first, f.content_type, body.size()) + body;
}

bool SCI_ExecObj_Send::serializeSmall(QByteArray* out, const QString& peerHost)
{
    if (form.result_pieces)
        return false;  // streamed a piece at a time, never made whole
    switch (form.getTaskPkgType()) {
    case 1:
        form.content_type = QStringLiteral("application/json");
        *out = jsonMessage(form, peerHost);
        return true;
    case 0:
        *out = emptyMessage(form, peerHost);
        return true;
    // Images and files are not made here; false leaves out untouched, and the caller has to send
    // the record another way.
    default:
        return false;
    }
}

void SCI_ExecObj_Send::buildWhole(const QString& peerHost)
{
    // An empty result tells that nothing was built. ReplyBuilder calls this in a builder thread,
    // which is why the host comes as text and no socket is touched.
    if (!serializeSmall(&built, peerHost))
        built.clear();
}

QByteArray SCI_ExecObj_Send::fileHead(CTask_FormData f, const QString& peerHost, qint64 size)
{
    // The record came by value, so the default type stays out of the caller's copy. Only the head
    // is returned; exactly size bytes must follow it.
    if (f.content_type.isEmpty())
        f.content_type = QStringLiteral("application/octet-stream");
    const QString first = f.getResponseFirstLine();
    return buildHead(f, peerHost, first, f.content_type, size);
}

QByteArray SCI_ExecObj_Send::missingFileMessage(CTask_FormData f, const QString& peerHost)
{
    f.code = 1;
    f.msg = kMissingFileMsg;
    f.content_type = QStringLiteral("application/json");
    return jsonMessage(f, peerHost);
}

void SCI_ExecObj_Send::Integrality_Empty(CTask_FormData& f)
{
    if (!canWrite())
        return;
    socket->write(emptyMessage(f, hostText(socket->peerAddress(), socket->peerPort())));
}

void SCI_ExecObj_Send::Integrality_Json(CTask_FormData& f)
{
    if (!canWrite())
        return;
    socket->write(jsonMessage(f, hostText(socket->peerAddress(), socket->peerPort())));
}

void SCI_ExecObj_Send::Integrality_BinaryStream(CTask_FormData& f)
{
    if (!canWrite())
        return;
    const QByteArray bytes = f.files.isEmpty() ? QByteArray() : f.files.first();
    // Without bytes nothing at all is written, not even a head; SerializeWrite comes here only
    // when there are some.
    if (bytes.isEmpty())
        return;
    const QString first = f.getResponseFirstLine();
    socket->write(buildHead(f, first, f.content_type, bytes.size()));
    socket->write(bytes);
}

void SCI_ExecObj_Send::Integrality_Mat(CTask_FormData& f)
{
    if (!canWrite())
        return;
    const QByteArray b(kBoundary);
    // The whole body is gathered first, because its length has to stand in the head.
    QList<QByteArray> chunks;
    for (auto it = f.parts.constBegin(); it != f.parts.constEnd(); ++it) {
        // Parts that hold anything but a JSON object are not sent.
        if (it.value().userType() != QMetaType::QJsonObject)
            continue;
        chunks << b + "\r\n" + dispositionHead(it.key(), "application/json")
                + QJsonDocument(it.value().toJsonObject()).toJson(QJsonDocument::Compact) + "\r\n";
    }
    for (auto it = f.images.constBegin(); it != f.images.constEnd(); ++it) {
        // The data part carries width x height x channels bytes, row after row: other depths
        // are converted to 8 bits and rows that are not stored back to back are packed first,
        // so the bytes sent are always the image's own.
        cv::Mat m = it.value();
        // The conversion does not scale, it clips: a 16-bit value of 300 becomes 255.
        if (!m.empty() && m.depth() != CV_8U) {
            cv::Mat m8;
            m.convertTo(m8, CV_8U);
            m = m8;
        }
        if (!m.isContinuous())
            m = m.clone();
        // These are the keys analysisIntegrality_multipart looks for. An image "a" travels as a
        // part "a-info" with this description and a part "a" with the bytes, tied together by
        // datakey; of data_type the reader checks only that it is there.
        QJsonObject desc;
        desc.insert(QStringLiteral("channels"), m.channels());
        desc.insert(QStringLiteral("data_type"), QStringLiteral("data_type"));
        desc.insert(QStringLiteral("datakey"), it.key());
        desc.insert(QStringLiteral("size_height"), m.rows);
        desc.insert(QStringLiteral("size_width"), m.cols);
        chunks << b + "\r\n" + dispositionHead(it.key() + QStringLiteral("-info"), "application/json")
                + QJsonDocument(desc).toJson(QJsonDocument::Compact) + "\r\n" + b + "\r\n"
                + dispositionHead(it.key(), "application/octet-stream");
        const size_t n = m.empty() ? 0 : size_t(m.cols) * size_t(m.rows) * size_t(m.channels());
        // The bytes are copied, which they must be: a converted or packed matrix is gone by the
        // next round, long before the socket is written.
        chunks << QByteArray(reinterpret_cast<const char*>(m.data), int(n));
        chunks << QByteArray("\r\n");
    }
    // The reader takes a part only when a boundary follows it, so without this one the last image
    // would be lost.
    chunks << b + "\r\n";

    qint64 total = 0;
    for (const QByteArray& c : chunks)
        total += c.size();
    const QString first = f.getResponseFirstLine();
    socket->write(buildHead(f, first, f.content_type + QStringLiteral(";boundary=") + QLatin1String(kBoundary), total));
    for (const QByteArray& c : chunks)
        socket->write(c);
}

void SCI_ExecObj_Send::Integrality_File(CTask_FormData& f)
{
    if (!canWrite())
        return;
    QFile file(f.files.firstKey());
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that exists but cannot be read is answered like a missing one: without a
        // message the peer would wait for a reply that never comes.
        writeMissingFile(f);
        return;
    }
    // Fixed once, because the head promises this many bytes even if the file changes during the
    // transfer.
    const qint64 size = file.size();
    qint64 remaining = size;
    const QString first = f.getResponseFirstLine();

    // The call returns only when this loop ends, but other events of the thread are handled
    // meanwhile.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTcpSocket* s = socket;
    // Connected before the head is written, since it is the head's own bytesWritten that brings
    // the first chunk. A file of 150000 bytes goes as 65536, 65536 and 18928; the next signal then
    // finds nothing remaining and ends the loop.
    auto step = QObject::connect(s, &QTcpSocket::bytesWritten, s, [&](qint64) {
        if (remaining <= 0) {
            file.close();
            limit.stop();
            loop.quit();
            return;
        }
        const QByteArray chunk = file.read(qMin(remaining, kSendChunk));
        const qint64 n = chunk.isEmpty() ? -1 : s->write(chunk);
        if (n <= 0) {
            // The file shrank or the socket refused the bytes: nothing more will go out.
            limit.stop();
            loop.quit();
            return;
        }
        remaining -= n;
    }, Qt::DirectConnection);
    // A peer that goes away ends the transfer at once instead of after the time limit.
    auto gone = QObject::connect(s, &QAbstractSocket::stateChanged, &loop,
                                 [&](QAbstractSocket::SocketState st) {
                                     if (st != QAbstractSocket::ConnectedState)
                                         loop.quit();
                                 }, Qt::DirectConnection);

    s->write(buildHead(f, first, f.content_type, size));
    // The limit runs for the whole file, not from chunk to chunk, so a large file to a slow peer
    // can be cut off while it still moves.
    limit.start(gFileTransferLimitMs.load());
    loop.exec();
    limit.stop();
    // Both handlers refer to local variables of this call. Left connected, the next signal of the
    // socket would use them after they are gone.
    QObject::disconnect(step);
    QObject::disconnect(gone);
    if (file.isOpen())
        file.close();
}

void SCI_ExecObj_Send::SendFixLand(const QByteArray& data)
{
    if (!canWrite())
        return;
    QTcpSocket* s = socket;
    int offset = int(qMin<qint64>(data.size(), kSendChunk));
    s->write(data.left(offset));
    // Data that fits into one chunk needs no event loop and returns at once, without waiting for
    // the bytes to leave.
    if (offset >= data.size())
        return;
    QEventLoop loop;
    // Ten seconds for all of the data. The loop is the timer's receiver, so a timer still running
    // when the loop is destroyed does nothing.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    auto step = QObject::connect(s, &QTcpSocket::bytesWritten, s, [&](qint64) {
        if (offset >= data.size()) {
            loop.quit();
            return;
        }
        const int n = int(qMin<qint64>(data.size() - offset, kSendChunk));
        s->write(data.mid(offset, n));
        offset += n;
    }, Qt::DirectConnection);
    loop.exec();
    QObject::disconnect(step);
}

void SCI_ExecObj_Send::reportImageStatistics(double d)
{
    QMutexLocker lock(&gImgStatMutex);
    const qint64 now = gettimeofday_ms();
    if (gRoundTimes == 0)
        gRoundTimes = now;
    gStorageAll += d;
    // Zero stands for no value yet; without this case the minimum would stay at 0 for good.
    gMinTime = gMinTime == 0 ? d : qMin(gMinTime, d);
    gMaxTime = gMaxTime == 0 ? d : qMax(gMaxTime, d);
    ++gSendTimes;
    if (gSendTimes % 100 != 0)
        return;
    const qint64 before = gRoundTimes;
    gRoundTimes = now;
    // Wall time since the last report spread over its hundred messages: 5000 ms give 50 ms each,
    // reported as 20 per second. A zero interval would divide by zero and is reported as 0.
    const double perImage = double(now - before) / 100.0;
    qInfo() << "ImgSend_Report --send:" << QStringLiteral("(%1)").arg(gStorageAll / 100, 0, 'f', 3)
            << "--min/max:" << QStringLiteral("(%1 / %2)").arg(gMinTime, 0, 'f', 3).arg(gMaxTime, 0, 'f', 3)
            << "--fps:" << (perImage > 0 ? 1000.0 / perImage : 0.0);
    // The sums start anew for the next hundred, while gSendTimes keeps counting, as only its
    // remainder matters.
    gStorageAll = gMinTime = gMaxTime = 0;
}
