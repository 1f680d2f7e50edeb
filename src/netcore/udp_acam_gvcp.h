#pragma once
// The camera discovery protocol: find devices on every local network, give one a new IPv4
// address, set their clocks, ask one to restart its service. UDP broadcast to
// 255.255.255.255: commands to port 3956, acknowledgements to port 10400.
//
// Every packet is an 8-byte header (multi-byte fields big-endian) and a payload. IPv4
// addresses are 4 bytes in network order, as inet_addr gives them; texts are ASCII in fixed,
// zero-padded fields; the custom packets' sub-command and time are little-endian.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

class UDP_Core;

namespace gvcp {

constexpr int kDevicePort = 3956;
constexpr int kControllerPort = 10400;
constexpr const char* kBroadcast = "255.255.255.255";

constexpr quint8 kKey = 0x42;
constexpr quint8 kFlags = 0x11;  // acknowledge required, broadcast acknowledge allowed
constexpr int kHeaderBytes = 8;

enum Code : quint16 {
    GVCP_DISCOVERY_CMD = 0x0002,
    GVCP_DISCOVERY_ACK = 0x0003,
    GVCP_FORCEIP_CMD = 0x0004,
    GVCP_FORCEIP_ACK = 0x0005,
    GVCP_CUSTOM_CMD = 0x0082,
    GVCP_CUSTOM_ACK = 0x0083,
};

enum CustomSub : quint32 {
    CUSTOM_UPDATE_TIME = 1,
    CUSTOM_REBOOT_DAEMON = 2,
};

constexpr int kIdBytes = 32;

// Builds the header of a command (isAck false) or an acknowledgement.
std::string header(bool isAck, quint16 code, quint16 payloadLength);

// The code and payload length of a packet; false for a packet shorter than its header.
bool readHeader(const QByteArray& packet, quint16* code, quint16* payloadLength);

// Copies the payload into a zeroed record of recordSize bytes: as many bytes as the length
// field gives, at most the record's size (the rest of a longer payload is ignored). False,
// and a log line, when the packet holds fewer bytes than that.
bool takePayload(const QByteArray& packet, quint16 payloadLength, void* record, int recordSize, const char* what);

// The text of a fixed field: up to its first zero byte, never past the field.
QString fieldText(const char* field, int width);
inline QString idText(const char* field) { return fieldText(field, kIdBytes); }
// Writes an id text into a 32-byte field: its first 32 bytes, zero-padded.
void putId(char* field, const char* id);
QString ipText(quint32 networkOrder);

// Sends a packet at once to 255.255.255.255:port from a fresh socket bound to localIp.
void broadcast(UDP_Core& core, const std::string& packet, int port, const QString& localIp);

} // namespace gvcp

#pragma pack(push, 1)
// Payload of GVCP_DISCOVERY_ACK (packet bytes 8 to 223).
struct gvcp_discover_ack_payload {
    quint8 mac[6];              // hardware address of the answering interface
    quint8 reserved0[2];
    quint32 requester_ip;       // the controller that asked
    quint32 ip;                 // the answering interface
    quint32 netmask;
    quint32 gateway;
    char protocol[32];          // "GEV"
    char model[32];
    char version[32];
    char name[48];
    char id[32];                // device id text, all 32 bytes may be used
    quint8 reserved1[16];
};

// Payload of GVCP_FORCEIP_CMD (packet bytes 8 to 63).
struct gvcp_forceip_cmd_payload {
    quint8 reserved0[12];
    quint32 ip;                 // the new address
    quint32 netmask;
    quint32 gateway;
    char id[32];                // the target device
};

// Payload of GVCP_FORCEIP_ACK (packet bytes 8 to 63).
struct gvcp_forceip_ack_payload {
    quint8 mac[6];              // hardware address of the device's first interface
    quint8 reserved0[2];
    quint32 requester_ip;       // the controller that sent the command
    quint32 ip;                 // the interface's address after the change
    quint32 netmask;
    quint32 gateway;
    char id[32];
};

// Payload of GVCP_CUSTOM_CMD and GVCP_CUSTOM_ACK (packet bytes 8 to 23).
struct gvcp_custom_payload {
    quint32 sub_le;             // sub-command, little-endian
    quint32 reserved0;
    qint64 time_ms_le;          // ms since 1970-01-01 UTC, little-endian
};
#pragma pack(pop)

static_assert(sizeof(gvcp_discover_ack_payload) == 216, "discovery acknowledgement payload");
static_assert(sizeof(gvcp_forceip_cmd_payload) == 56, "force-IP command payload");
static_assert(sizeof(gvcp_forceip_ack_payload) == 56, "force-IP acknowledgement payload");
static_assert(sizeof(gvcp_custom_payload) == 16, "custom payload");
