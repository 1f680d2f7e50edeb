#pragma once
// Base of the serial port used by the I/O board link: a sequential QIODevice that keeps the
// line settings (speed, character format, flow control, read time-out) and reports how many
// received bytes are waiting, so that a thread can poll it without an event loop.
#include <QIODevice>
#include <QString>

class QextSerialBase : public QIODevice {
    Q_OBJECT
public:
    // How received data is noticed. Only polling exists: the caller asks for the bytes
    // waiting; no ready-read signal is ever emitted.
    enum QueryMode { Polling };
    enum Parity { ParityNone, ParityOdd, ParityEven };
    enum FlowControl { FlowOff, FlowHardware, FlowXonXoff };

    QextSerialBase(const QString& portName, QueryMode mode);
    ~QextSerialBase() override;

    QString portName() const { return m_portName; }
    QueryMode queryMode() const { return m_queryMode; }

    // Line settings; each is applied at once while the port is open, and at open otherwise.
    // A speed or character size the line cannot take leaves the previous value in force and
    // returns false.
    bool setBaudRate(int baud);
    bool setDataBits(int bits);  // 5..8
    void setParity(Parity parity);
    bool setStopBits(int bits);  // 1 or 2
    void setFlowControl(FlowControl flow);
    // How long a read may wait for the first byte when none is waiting; 0 returns at once.
    void setTimeout(long ms);

    int baudRate() const { return m_baud; }
    int dataBits() const { return m_dataBits; }
    Parity parity() const { return m_parity; }
    int stopBits() const { return m_stopBits; }
    FlowControl flowControl() const { return m_flow; }
    long timeout() const { return m_timeoutMs; }

    // Count of received bytes waiting to be read; 0 or negative when nothing waits.
    virtual qint64 bytesWaiting() = 0;

    bool isSequential() const override { return true; }

protected:
    // Pushes the current settings to the open line.
    virtual bool applySettings() = 0;

private:
    QString m_portName;
    QueryMode m_queryMode;
    int m_baud = 9600;
    int m_dataBits = 8;
    Parity m_parity = ParityNone;
    int m_stopBits = 1;
    FlowControl m_flow = FlowOff;
    long m_timeoutMs = 0;
};
