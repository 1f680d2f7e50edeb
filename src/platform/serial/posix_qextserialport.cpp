/*
 * Drives a terminal device through one non-blocking descriptor, m_fd, and lets poll() do the
 * waiting. open() gets the descriptor, pushes the base class's line settings through
 * applySettings(), drops stale input and only then marks the QIODevice open. From there
 * QIODevice's read and write calls end in readData() and writeData(), which retry after signals
 * and wait at most once per empty read or full queue. An m_fd of -1 means closed, and the methods
 * that use the descriptor test for it first.
 */
#include "platform/serial/posix_qextserialport.h"

#include "platform/sys/ioctlaccess.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Maps a plain number to the termios constant. The cases match the list in isKnownBaud(), so a
// speed accepted by setBaudRate() does not reach the 9600 default; extend both together.
speed_t speedFor(int baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return B9600;
    }
}

tcflag_t sizeFlag(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// Waits until fd is readable (events POLLIN) or writable (POLLOUT), at most ms.
bool waitFor(int fd, short events, long ms)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, static_cast<int>(ms));
        if (r < 0 && errno == EINTR)
            continue;
        // A time-out, a poll error and a hang-up without the requested event all give false.
        return r > 0 && (p.revents & events);
    }
}

} // namespace

Posix_QextSerialPort::Posix_QextSerialPort(const QString& portName, QueryMode mode)
    : QextSerialBase(portName, mode)
{
}

Posix_QextSerialPort::~Posix_QextSerialPort()
{
    // The QIODevice destructor knows nothing of m_fd, so the descriptor has to be closed here.
    close();
}

bool Posix_QextSerialPort::open(OpenMode mode)
{
    if (isOpen())
        return false;
    int flags;
    switch (mode & ReadWrite) {
    case ReadOnly: flags = O_RDONLY; break;
    case WriteOnly: flags = O_WRONLY; break;
    case ReadWrite: flags = O_RDWR; break;
    default: return false;
    }
    const QByteArray path = QFile::encodeName(portName());
    int fd;
    do {
        // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK
        // keeps open from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of
        // programs started later.
        fd = ::open(path.constData(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Set before applySettings(), which works on m_fd and fails while it is negative.
    m_fd = fd;
    if (!applySettings()) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // What the line received before this open (replies a killed run never read, noise at
    // power-on) would be taken for the board's state now.
    ::tcflush(m_fd, TCIFLUSH);
    // Comes last, so isOpen() turns true only for a configured line; until then the setters just
    // store their values.
    QIODevice::open((mode & ReadWrite) | Unbuffered);
    return true;
}

void Posix_QextSerialPort::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (isOpen())
        QIODevice::close();
}

bool Posix_QextSerialPort::applySettings()
{
    if (m_fd < 0)
        return false;
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    // The settings read back may be those of an earlier user, so each field is cleared before it
    // is set. For 7 data bits this matters: cfmakeraw() has put CS8 in, and adding CS7 to it
    // without clearing CSIZE would still mean 8.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= sizeFlag(dataBits());
    if (parity() != ParityNone) {
        t.c_cflag |= PARENB;
        if (parity() == ParityOdd)
            t.c_cflag |= PARODD;
        t.c_iflag |= INPCK;
    }
    if (stopBits() == 2)
        t.c_cflag |= CSTOPB;
    // cfmakeraw() clears IXON but leaves IXOFF and IXANY, which could survive from earlier
    // settings.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flowControl() == FlowHardware)
        t.c_cflag |= CRTSCTS;
    else if (flowControl() == FlowXonXoff)
        t.c_iflag |= IXON | IXOFF;
    // Reads never block in the driver: the descriptor is non-blocking and the time-out is
    // waited for with poll().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speedFor(baudRate());
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

bool Posix_QextSerialPort::lineGone() const
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    // A zero time-out only samples the state. POLLHUP, POLLERR and POLLNVAL are reported without
    // being asked for.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    struct stat open {};
    struct stat named {};
    if (::fstat(m_fd, &open) != 0 || ::stat(QFile::encodeName(portName()).constData(), &named) != 0)
        return true;
    // A device number can be reused when an adapter returns under the same name; the inode and
    // file system numbers also tell a re-created device file from the opened one.
    return open.st_rdev != named.st_rdev || open.st_ino != named.st_ino || open.st_dev != named.st_dev;
}

qint64 Posix_QextSerialPort::bytesWaiting()
{
    if (m_fd < 0)
        return -1;
    int n = 0;
    if (sysIoctl(m_fd, FIONREAD, &n) != 0)
        return -1;
    return n;
}

qint64 Posix_QextSerialPort::bytesAvailable() const
{
    qint64 n = const_cast<Posix_QextSerialPort*>(this)->bytesWaiting();
    // A failed count of -1 adds nothing, while bytes QIODevice itself holds, such as those put
    // back by ungetChar(), still count.
    return (n > 0 ? n : 0) + QIODevice::bytesAvailable();
}

qint64 Posix_QextSerialPort::readData(char* data, qint64 maxSize)
{
    if (m_fd < 0)
        return -1;
    if (maxSize <= 0)
        return 0;
    for (bool waited = false;;) {
        // In raw mode without a minimum count an empty line reads as 0 bytes (or EAGAIN);
        // either way the time-out is waited for once before giving up.
        const ssize_t r = ::read(m_fd, data, static_cast<size_t>(maxSize));
        if (r > 0)
            return r;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            setErrorString(QString::fromLocal8Bit(strerror(errno)));
            return -1;
        }
        // With a time-out of 100 and an empty line, the first pass waits up to 100 ms and reads
        // again; if that read is empty too, waited ends the loop with 0.
        if (waited || timeout() <= 0 || !waitFor(m_fd, POLLIN, timeout()))
            return 0;
        waited = true;
    }
}

qint64 Posix_QextSerialPort::writeData(const char* data, qint64 maxSize)
{
    if (m_fd < 0)
        return -1;
    qint64 done = 0;
    while (done < maxSize) {
        // A write may take only part: of 10 bytes with 6 accepted, the next pass sends the 4 from
        // data + 6.
        const ssize_t w = ::write(m_fd, data + done, static_cast<size_t>(maxSize - done));
        if (w > 0) {
            done += w;
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The driver's queue is full: give the line the read time-out (at least a
            // millisecond) to drain, then report what went out.
            if (waitFor(m_fd, POLLOUT, timeout() > 0 ? timeout() : 1))
                continue;
            break;
        }
        if (w < 0)
            setErrorString(QString::fromLocal8Bit(strerror(errno)));
        // An error after some bytes went out reports their count, so the caller can tell what was
        // sent; -1 means none were.
        return done > 0 ? done : -1;
    }
    return done;
}
