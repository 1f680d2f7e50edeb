/*
 * Keeps one set of limits for the whole process behind a mutex, handed out and replaced as whole
 * copies, and turns a peer address into its share key.
 */
#include "netcore/netlimits.h"

#include <QHostAddress>
#include <QMutex>

namespace {
QMutex gLimitsMutex;
NetLimits gLimits;
}

NetLimits NetLimits::get()
{
    QMutexLocker lock(&gLimitsMutex);
    return gLimits;
}

void NetLimits::set(const NetLimits& limits)
{
    QMutexLocker lock(&gLimitsMutex);
    gLimits = limits;
}

QString peerShareKey(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR net = address.toIPv6Address();
    // Clears the host half, so all addresses of one network give one key.
    for (int i = 8; i < 16; ++i)
        net[i] = 0;
    return QHostAddress(net).toString() + QStringLiteral("/64");
}
