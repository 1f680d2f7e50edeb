// libFuzzer target for the Modbus server's frame handler: the first bytes of the input say
// where the stream of one connection is cut into reads, the rest is the stream. Every complete
// request up to a length that closes the connection must get exactly one answer, in order, but
// for the frames of another protocol id than 0, which are framed and get none: a
// well-formed reply (length field, the request's transaction id, protocol id and unit, its
// function or an exception) whose size fits the request; whole and cut streams answer alike.
// The GUI thread's snapshot and counter reset are stood in for here.
#include "netsvc/modbusserver.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

void ModbusServer::getData()
{
    registers << 1 << 2 << 300 << 17;
}

void ModbusServer::resetCounters()
{
    setModifyStauts(true);
}

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

ModbusServer* gServer = nullptr;

int word(const QByteArray& b, int at)
{
    return (quint8(b[at]) << 8) | quint8(b[at + 1]);
}

[[noreturn]] void fail(const char* why)
{
    fprintf(stderr, "oracle: %s\n", why);
    abort();
}

struct Outcome {
    QByteArray answers;
    bool closed = false;
};

Outcome feed(const QByteArray& stream, const QList<int>& cuts)
{
    Outcome out;
    QByteArray buffer;
    int at = 0;
    QList<int> ends = cuts;
    ends << stream.size();
    for (int c : ends) {
        if (c < at || c > stream.size())
            continue;
        buffer += stream.mid(at, c - at);
        at = c;
        if (!gServer->takeFrames(buffer, out.answers)) {
            out.closed = true;
            return out;
        }
        if (buffer.size() > 6 + 254)
            fail("more than one request's bytes kept");
    }
    return out;
}

// Checks every answer against the request it belongs to.
void check(const QByteArray& stream, const Outcome& got)
{
    QList<QByteArray> requests;
    bool badLength = false;
    for (int at = 0; at + 6 <= stream.size();) {
        const int length = word(stream, at + 4);
        if (length < 2 || length > 254) {
            badLength = true;
            break;
        }
        if (at + 6 + length > stream.size())
            break;
        if (word(stream, at + 2) == 0)
            requests << stream.mid(at, 6 + length);
        at += 6 + length;
    }
    if (got.closed != badLength)
        fail("closed without a bad length, or a bad length kept open");
    int at = 0;
    int n = 0;
    while (at < got.answers.size()) {
        if (n >= requests.size())
            fail("more answers than requests");
        const QByteArray& req = requests[n++];
        if (got.answers.size() - at < 9)
            fail("answer shorter than an exception");
        const QByteArray a = got.answers.mid(at, 6 + word(got.answers, at + 4));
        if (a.size() != 6 + word(got.answers, at + 4))
            fail("answer's length field past its bytes");
        at += a.size();
        if (a.left(4) != req.left(4) || a[6] != req[6])
            fail("transaction id, protocol id or unit not the request's");
        const int fc = quint8(req[7]);
        const int afc = quint8(a[7]);
        if (afc == (fc | 0x80)) {
            if (a.size() != 9 || a[8] < 1 || a[8] > 4)
                fail("malformed exception");
            continue;
        }
        if (afc != fc)
            fail("function neither the request's nor an exception");
        if (req.size() < (fc == 16 ? 13 : 12))
            fail("a request too short for its function answered as served");
        if (fc == 3) {
            const int q = word(req, 10);
            if (q < 1 || q > 125 || a.size() != 9 + 2 * q || quint8(a[8]) != 2 * q)
                fail("malformed read answer");
        } else if (fc == 6 || fc == 16) {
            if (a.size() != 12 || a.mid(7, 5) != req.mid(7, 5))
                fail("malformed write answer");
        } else {
            fail("a function that is not served answered as served");
        }
    }
    if (n != requests.size())
        fail("a complete request unanswered");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication app(*argc, *argv);
    gServer = new ModbusServer(QHostAddress::LocalHost, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Byte 0: the number of cuts (0-7); then one byte per cut, an offset step.
    const int cutCount = data[0] & 7;
    if (size < size_t(1 + cutCount))
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1 + cutCount, int(size) - 1 - cutCount);
    QList<int> cuts;
    int at = 0;
    for (int i = 0; i < cutCount; ++i) {
        at += data[1 + i];
        cuts << at;
    }
    const Outcome whole = feed(stream, {});
    const Outcome cut = feed(stream, cuts);
    check(stream, whole);
    if (cut.answers != whole.answers || cut.closed != whole.closed)
        fail("cut stream answered unlike the whole one");
    return 0;
}
