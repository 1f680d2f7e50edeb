/*
 * Supplies free functions that read clocks, turn IPv4 and MAC addresses into text and back, query
 * an interface, derive identifiers, and list, sort or flush files. The longer ones build on the
 * short ones: GetIfAddr passes what the kernel returns through nint2string and ethaddr2string, and
 * getlocal_deviceid falls back to found_diskuuid_by_blkid. An IPv4 address held as an unsigned is
 * in network byte order. Files under /proc and /etc are reached through the sysPath helpers, not
 * by their bare names.
 */
#include "core/publictools.h"

#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/ioctlaccess.h"
#include "platform/sys/syspath.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUuid>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// ---------------------------------------------------------------- clocks

qint64 gettimeofday_ms()
{
    return Clock::epochMs();
}

int curtime_qint64_2_int(qint64 epochMs)
{
    // Dropping the last digit turns milliseconds into centiseconds, and the remainder keeps the
    // result below 10^9, so it fits an int: 1700000012340 ms becomes 170000001234 and then 1234. A
    // later time can therefore give a smaller tick after a wrap.
    return int((epochMs / 10) % 1000000000LL);
}

int curtime_qint64_2_int()
{
    return curtime_qint64_2_int(gettimeofday_ms());
}

qint64 gettimeofday_us()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The seconds are widened before the multiplication, which would overflow where time_t has 32
    // bits. Unlike gettimeofday_ms this reads the system clock directly, not through Clock.
    return qint64(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// ---------------------------------------------------------------- addresses

std::string nint2string(unsigned ip)
{
    // The value goes in as it lies in memory, without ntohl: s_addr is in network byte order
    // already.
    struct in_addr a;
    a.s_addr = ip;
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

unsigned string2nint(const std::string& text)
{
    return inet_addr(text.c_str());
}

std::string ethaddr2string(const uchar* mac)
{
    // Six pairs of digits, five colons and the closing zero make 18 bytes; mac must point to at
    // least six.
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

int string2ethaddr(const QString& text, uchar* out)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return 0;
    for (int i = 0; i < 6; ++i)
        out[i] = uchar(parts.at(i).toUInt(nullptr, 16) & 0xFF);  // unreadable gives 0
    return 0;
}

int set_socket_nonblock(int fd)
{
    // The present flags are read first because F_SETFL replaces the whole set; the result is that
    // of fcntl, -1 on failure.
    const int flags = fcntl(fd, F_GETFL, 0);
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int RandPort()
{
    for (;;) {
        const int v = rand();
        // Only the low 16 bits are tested: they must lie above 10000 and outside 10410 to 10419,
        // or another number is drawn. What is returned is the whole rand() value, not the masked
        // one.
        const int port = v & 0xFFFF;
        if (port > 10000 && (port < 10410 || port > 10419))
            return v;
    }
}

bool setIPLast(QString& ip, int n)
{
    QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    parts[3] = QString::number(n);
    ip = parts.join(QLatin1Char('.'));
    return true;
}

QString getSubNet(const QString& ip, const QString& mask)
{
    const QStringList a = ip.split(QLatin1Char('.'));
    const QStringList m = mask.split(QLatin1Char('.'));
    if (a.size() != 4 || m.size() != 4)
        return QString();
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool ok1 = false, ok2 = false;
        const int x = a.at(i).toInt(&ok1);
        const int y = m.at(i).toInt(&ok2);
        if (!ok1 || !ok2)
            return QString();
        out << QString::number(x & y);
    }
    return out.join(QLatin1Char('.'));
}

namespace {

void copyOut(char* dst, const std::string& s, size_t cap)
{
    // snprintf cuts the text to cap - 1 characters and closes it with a zero, so dst cannot
    // overrun as long as cap is its true size.
    std::snprintf(dst, cap, "%s", s.c_str());
}

// Route changes reach the host's routing table; under test they are allowed only where the
// test has made a private network namespace for them.
bool routeChangeAllowed()
{
    // A variable set to an empty string counts as not set, for both names.
    return qEnvironmentVariableIsEmpty("MM_UNDER_TEST") || !qEnvironmentVariableIsEmpty("MM_ALLOW_ROUTE_CHANGE");
}

} // namespace

// Fills the buffers in the order mac, ip, mask, gateway, so a failure leaves those of the earlier
// steps already written. When the routing table holds no default route, the call changes the host:
// it installs one and reports the interface's own address as the gateway.
int GetIfAddr(const char* ifname, char* ip, char* mask, char* gateway, char* mac)
{
    if (!ifname || std::strlen(ifname) >= IFNAMSIZ) {
        qWarning("ioctl SIOCGIFHWADDR error");
        return -2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        qWarning("socket error");
        return -1;
    }
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    // The length check above and the zeroed struct leave the name whole and terminated. It stays
    // in ifr for the three queries, which overwrite only the union behind it.
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);

    if (sysIoctl(fd, SIOCGIFHWADDR, &ifr) < 0) {
        close(fd);
        qWarning("ioctl SIOCGIFHWADDR error");
        return -2;
    }
    copyOut(mac, ethaddr2string(reinterpret_cast<const uchar*>(ifr.ifr_hwaddr.sa_data)), 18);

    if (sysIoctl(fd, SIOCGIFADDR, &ifr) < 0) {
        close(fd);
        return -4;
    }
    // Copied out now because the netmask query writes its answer into the same union; the address
    // is needed again if a route must be installed.
    const unsigned ownAddr = reinterpret_cast<struct sockaddr_in*>(&ifr.ifr_addr)->sin_addr.s_addr;
    copyOut(ip, nint2string(ownAddr), 16);

    if (sysIoctl(fd, SIOCGIFNETMASK, &ifr) < 0) {
        close(fd);
        return -5;
    }
    copyOut(mask, nint2string(reinterpret_cast<struct sockaddr_in*>(&ifr.ifr_netmask)->sin_addr.s_addr), 16);
    close(fd);

    FILE* fp = std::fopen(sysPathLocal8(QStringLiteral("/proc/net/route")).constData(), "r");
    if (!fp)
        return -6;
    char line[512];
    bool found = false;
    unsigned long gw = 0;
    if (std::fgets(line, sizeof line, fp)) {  // header line
        while (std::fgets(line, sizeof line, fp)) {
            char iface[64];
            unsigned long dest = 0, g = 0;
            // The table prints addresses as hex of the value in memory, so g can go to nint2string
            // unchanged. Destination 0 marks the default route; the first such line is taken,
            // whichever interface it names. The width 63 leaves room in iface for the closing
            // zero.
            if (std::sscanf(line, "%63s\t%lX\t%lX", iface, &dest, &g) == 3 && dest == 0) {
                gw = g;
                found = true;
                break;
            }
        }
    }
    std::fclose(fp);
    if (found) {
        copyOut(gateway, nint2string(unsigned(gw)), 16);
        return 0;
    }

    // No default route: install one through the interface's own address.
    if (!routeChangeAllowed()) {
        qWarning("GetIfAddr: default route not installed under test");
        return -7;
    }
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -7;
    struct rtentry rt;
    std::memset(&rt, 0, sizeof rt);
    auto* dst = reinterpret_cast<struct sockaddr_in*>(&rt.rt_dst);
    auto* msk = reinterpret_cast<struct sockaddr_in*>(&rt.rt_genmask);
    dst->sin_family = AF_INET;
    msk->sin_family = AF_INET;
    // Destination and mask are still zero from the memset, which is how the kernel is told that
    // the default route is meant.
    rt.rt_flags = RTF_UP;
    int rc = sysIoctl(fd, SIOCDELRT, &rt);
    // ESRCH says there was no such route to delete, which is the expected case here. Any other
    // failure keeps rc negative, skips the adding and ends in -8.
    if ((rc == 0 || errno == ESRCH) && ownAddr != 0) {
        auto* g = reinterpret_cast<struct sockaddr_in*>(&rt.rt_gateway);
        g->sin_family = AF_INET;
        g->sin_addr.s_addr = ownAddr;
        rt.rt_flags = RTF_UP | RTF_GATEWAY;
        rc = sysIoctl(fd, SIOCADDRT, &rt);
    }
    close(fd);
    if (rc < 0)
        return -8;
    copyOut(gateway, nint2string(ownAddr), 16);
    return 0;
}

QString new_uuid()
{
    const QString u = QUuid::createUuid().toString();  // {xxxxxxxx-....}
    // Dropping the brace and taking the text up to the first dash leaves the first eight hex
    // digits; the time down to the millisecond follows them in the identifier.
    QString first = u.mid(1).section(QLatin1Char('-'), 0, 0);
    if (first.isEmpty())
        first = QStringLiteral("0");
    return QStringLiteral("SC_#%1_#%2").arg(first, Clock::now().toString(QStringLiteral("yyyyMMdd_hhmmsszzz")));
}

// Tells whether an interface that is up, other than lo, has an IPv4 address that is not link-local
// (169.254.x.x, which a host gives itself when it gets no other).
bool FirstFoundBaseIP()
{
    bool found = false;
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ni : ifaces) {
        if (!ni.isValid() || !(ni.flags() & QNetworkInterface::IsUp)) {
            qInfo("iface: NO Valid");
            continue;
        }
        if (ni.name() == QLatin1String("lo"))
            continue;
        for (const QNetworkAddressEntry& e : ni.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString t = e.ip().toString();
            if (!t.isEmpty() && !t.contains(QLatin1String("169.254.")))
                found = true;
        }
    }
    return found;
}

// ---------------------------------------------------------------- text conversions

QString ChgIO_Int2ASCII(int v)
{
    // The lowest bit comes first, so the text reads in the reverse of the usual binary order: 5
    // gives 10100000. Bits above the eighth are dropped.
    QString s;
    for (int i = 0; i < 8; ++i)
        s += (v >> i) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

int ChgIO_ASCII2Int(const QString& s)
{
    int r = 0;
    // Position i stands for bit i, matching ChgIO_Int2ASCII: 101 gives 1 + 4 = 5. Stopping at 31
    // characters keeps the sign bit out of reach; characters that are no digits leave their bit at
    // 0.
    for (int i = 0; i < s.size() && i < 31; ++i) {
        if (s.at(i).isDigit())
            r |= s.at(i).digitValue() << i;
    }
    return r;
}

QString listint_2_string(const QList<int>& list)
{
    // Each number is followed by a semicolon, the last one too: 1 and 2 give "1;2;".
    // string_2_listint skips the empty part this leaves at the end.
    QString s;
    for (int v : list)
        s += QString::number(v) + QLatin1Char(';');
    return s;
}

QList<int> string_2_listint(const QString& text)
{
    QList<int> out;
    // Parts that are no number are dropped without notice, so "1;x;3;" gives 1 and 3 and positions
    // may shift.
    for (const QString& p : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (ok)
            out << v;
    }
    return out;
}

// ---------------------------------------------------------------- device identity

QString getlocal_deviceid()
{
    // The time is the last resort, and differs from call to call. It is also the answer when
    // cpuinfo does not exist, in which case the disk is not asked.
    QString id = QString::number(Clock::epochMs());
    const QString cpuinfo = sysPath(QStringLiteral("/proc/cpuinfo"));
    if (!QFile::exists(cpuinfo))
        return id;
    QString text;
    QFile f(cpuinfo);
    if (f.open(QIODevice::ReadOnly))
        text = QString::fromLocal8Bit(f.readAll());
    // Applied line by line, so the anchor means the start of a line; if several lines match, the
    // last one wins.
    static const QRegularExpression serialRe(QStringLiteral("^Serial\\s+:\\s+(\\S+)"));
    bool matched = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = serialRe.match(line);
        if (m.hasMatch()) {
            id = m.captured(1);
            matched = true;
        }
    }
    if (!matched) {
        const QString u = found_diskuuid_by_blkid();
        if (!u.isEmpty())
            id = u;
    }
    id.remove(QLatin1Char(';'));
    // A disk UUID is cut to its last group, the part after the final dash; an id without a dash
    // stays whole.
    return id.split(QLatin1Char('-')).last();
}

QString found_diskuuid_by_blkid()
{
    qInfo("found_diskuuid_by_blkid");
    const CommandResult r = CommandRunner::instance().run(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("blkid")}, 1000);
    QByteArray raw = r.out + r.err;
    const int nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    const QString out = QString::fromUtf8(raw);
    // The space demanded before UUID keeps PARTUUID from matching.
    static const QRegularExpression uuidRe(QStringLiteral("^.*\\s+UUID=\"(\\S+)\".*"));
    QString result;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Exactly two parts means TYPE= occurs once; a line that also holds SEC_TYPE= or PTTYPE=
        // falls into three and is passed over. Among several ext4 lines the last one gives the
        // result.
        const QStringList parts = line.split(QStringLiteral("TYPE="), Qt::SkipEmptyParts);
        if (parts.size() == 2 && parts.at(1).contains(QLatin1String("ext4"))) {
            const QRegularExpressionMatch m = uuidRe.match(line);
            if (m.hasMatch())
                result = m.captured(1);
        }
    }
    qInfo("end found_diskuuid_by_blkid");
    return result;
}

QString found_diskuuid_by_etc_fstab()
{
    QFile assign(sysPath(QStringLiteral("/etc/assign_uuid")));
    // This file takes precedence: once it opens, its content is the answer, even when empty, and
    // fstab is not read.
    if (assign.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(assign.readAll()).remove(QLatin1Char('\n'));
    QFile fstab(sysPath(QStringLiteral("/etc/fstab")));
    if (!fstab.open(QIODevice::ReadOnly))
        return QString();
    static const QRegularExpression re(QStringLiteral("^UUID=(\\S+)\\s+.*"));
    QString result;
    for (const QString& line : QString::fromLocal8Bit(fstab.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String("ext4")))
            continue;
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            result = m.captured(1);
    }
    return result;
}

// Appends to list without clearing it: the files of dir first, then those of each subfolder in
// turn.
void FoundAllFile(QList<QFileInfo>& list, const QString& dir)
{
    QDir d(dir);
    const QFileInfoList entries = d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QFileInfoList subdirs;
    for (const QFileInfo& e : entries) {
        // Links to folders are not followed, since one pointing back up the tree would make the
        // recursion endless. Links to files are listed.
        if (e.isDir() && !e.isSymLink())
            subdirs << e;
        else if (e.isFile())
            list << QFileInfo(e.absoluteFilePath());
    }
    for (const QFileInfo& s : subdirs)
        FoundAllFile(list, s.absoluteFilePath());
}

void SortFileByTime(QList<QFileInfo>& list)
{
    // Stable: equal times keep their order.
    std::stable_sort(list.begin(), list.end(), [](const QFileInfo& a, const QFileInfo& b) {
        // Oldest first.
        return a.lastModified() < b.lastModified();
    });
}

namespace {
// Opens path for reading and hands the descriptor to flush; false when either fails.
bool flushThrough(const QString& path, int (*flush)(int))
{
    // Reading access is enough for fsync and syncfs, and a folder cannot be opened for writing at
    // all.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = flush(fd) == 0;
    ::close(fd);
    return ok;
}
}

bool syncPath(const QString& path)
{
    return flushThrough(path, ::fsync);
}

bool syncFileSystemOf(const QString& path)
{
    return flushThrough(path, ::syncfs);
}
