/*
 * Builds and takes apart the packets that both ends of the discovery protocol exchange. A receiver
 * calls readHeader first and hands the length it yields to takePayload, which fills a record whose
 * addresses and texts ipText and fieldText turn into strings. To send, the caller puts a payload
 * behind the bytes from header and passes the packet to broadcast, which goes through
 * UDP_Core::send_core.
 */
#include "netcore/udp_acam_gvcp.h"

#include "core/publictools.h"
#include "netcore/udp_core.h"

#include <QDebug>
#include <cstring>

namespace gvcp {

std::string header(bool isAck, quint16 code, quint16 payloadLength)
{
    std::string h(kHeaderBytes, '\0');
    if (!isAck) {
        h[0] = char(kKey);
        h[1] = char(kFlags);
    }  // an acknowledgement starts with status 0x0000
    h[2] = char(code >> 8);
    h[3] = char(code & 0xff);
    h[4] = char(payloadLength >> 8);
    h[5] = char(payloadLength & 0xff);
    h[6] = 0;
    h[7] = 1;  // request or acknowledge id
    return h;
}

bool readHeader(const QByteArray& packet, quint16* code, quint16* payloadLength)
{
    if (packet.size() < kHeaderBytes)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(packet.constData());
    *code = quint16((p[2] << 8) | p[3]);
    *payloadLength = quint16((p[4] << 8) | p[5]);
    return true;
}

bool takePayload(const QByteArray& packet, quint16 payloadLength, void* record, int recordSize, const char* what)
{
    std::memset(record, 0, size_t(recordSize));
    // For a 16-byte record, a length field of 8 copies 8 bytes and leaves the rest zero, while a
    // length of 40 copies 16.
    const int want = qMin(int(payloadLength), recordSize);
    const int have = packet.size() - kHeaderBytes;
    if (have < want) {
        qInfo() << what << "dropped: payload length" << payloadLength << "but" << qMax(have, 0) << "bytes";
        return false;
    }
    std::memcpy(record, packet.constData() + kHeaderBytes, size_t(want));
    return true;
}

QString fieldText(const char* field, int width)
{
    // A completely filled field has no terminator, so the search stops at width and the whole
    // field becomes the text.
    const void* nul = std::memchr(field, 0, size_t(width));
    const int n = nul ? int(static_cast<const char*>(nul) - field) : width;
    return QString::fromLatin1(field, n);
}

void putId(char* field, const char* id)
{
    std::memset(field, 0, kIdBytes);
    if (id)
        std::memcpy(field, id, strnlen(id, kIdBytes));
}

QString ipText(quint32 networkOrder)
{
    return QString::fromStdString(nint2string(networkOrder));
}

void broadcast(UDP_Core& core, const std::string& packet, int port, const QString& localIp)
{
    Udpsend_Cond cond;
    cond.dst_ip = kBroadcast;
    cond.dst_port = port;
    cond.local_ip = localIp.toStdString();
    // With no wait, send_core sends on the calling thread and leaves unused untouched.
    cond.wait_ms = 0;
    std::string unused;
    core.send_core(cond, packet, unused);
}

} // namespace gvcp
