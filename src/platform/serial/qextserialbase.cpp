/*
 * Checks and stores the line settings, leaving the device work to the derived class. Each line
 * setter stores its value first, because applySettings() reads the stored members, and calls it
 * only while the port is open. The time-out is just stored, since it is no part of the line's
 * configuration.
 */
#include "platform/serial/qextserialbase.h"

namespace {
// Accepts exact matches only: 9600 passes, 9601 does not.
bool isKnownBaud(int baud)
{
    static const int known[] = {50,     75,     110,    134,    150,    200,    300,
                                600,    1200,   1800,   2400,   4800,   9600,   19200,
                                38400,  57600,  115200, 230400, 460800, 500000, 576000,
                                921600, 1000000};
    for (int b : known)
        if (b == baud)
            return true;
    return false;
}
} // namespace

QextSerialBase::QextSerialBase(const QString& portName, QueryMode mode)
    : m_portName(portName)
    , m_queryMode(mode)
{
}

QextSerialBase::~QextSerialBase() = default;

bool QextSerialBase::setBaudRate(int baud)
{
    if (!isKnownBaud(baud))
        return false;
    m_baud = baud;
    // While closed, true means only that the value was accepted; the device has not seen it yet.
    return isOpen() ? applySettings() : true;
}

bool QextSerialBase::setDataBits(int bits)
{
    if (bits < 5 || bits > 8)
        return false;
    m_dataBits = bits;
    return isOpen() ? applySettings() : true;
}

void QextSerialBase::setParity(Parity parity)
{
    m_parity = parity;
    if (isOpen())
        applySettings();
}

bool QextSerialBase::setStopBits(int bits)
{
    if (bits != 1 && bits != 2)
        return false;
    m_stopBits = bits;
    return isOpen() ? applySettings() : true;
}

void QextSerialBase::setFlowControl(FlowControl flow)
{
    m_flow = flow;
    if (isOpen())
        applySettings();
}

void QextSerialBase::setTimeout(long ms)
{
    // A negative time becomes 0, so it means no waiting.
    m_timeoutMs = ms < 0 ? 0 : ms;
}
