#pragma once
// The serial port on a POSIX terminal device (termios): raw mode, the line settings of
// QextSerialBase, non-blocking reads that wait at most the read time-out, and the count of
// bytes waiting taken from the driver. Works the same on a pseudo-terminal.
#include "platform/serial/qextserialbase.h"

class Posix_QextSerialPort : public QextSerialBase {
    Q_OBJECT
public:
    Posix_QextSerialPort(const QString& portName, QueryMode mode);
    ~Posix_QextSerialPort() override;

    // Opens the device named at construction. Only ReadOnly, WriteOnly and ReadWrite are
    // taken; reads and writes go straight to the device (no buffering in between).
    bool open(OpenMode mode) override;
    void close() override;

    qint64 bytesWaiting() override;
    qint64 bytesAvailable() const override;

    int handle() const { return m_fd; }

    // The device this port has open is no longer the one its name names: the line hung up or
    // failed, the device file is gone, or the name now leads to another device (a USB adapter
    // unplugged and plugged again, a board on a new pseudo-terminal). True when not open.
    bool lineGone() const;

protected:
    bool applySettings() override;
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    int m_fd = -1;
};
