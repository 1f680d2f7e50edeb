#pragma once
// A program running beside the event loop, its output read as it comes: the network page's
// ifconfig (every half second while the page shows) and ping. Started by posix_spawn, like every
// other command (platform/sys/childprocess.h): a fork of the running appliance would stall the GUI
// thread at each start. Started through CommandRunner::startAsync, which may answer instead with
// a canned output (recording mode).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

class AsyncChild : public QObject {
    Q_OBJECT
public:
    explicit AsyncChild(QObject* parent = nullptr);
    // A child still running is killed; a thread of its own waits for its end.
    ~AsyncChild() override;

    // Starts program with args, standard input from /dev/null, standard output and error merged.
    // A child still running from an earlier start is closed first. False when it did not start.
    bool start(const QString& program, const QStringList& args);
    // No child: output is available at once and finished(0) follows from the event loop.
    void startCanned(const QByteArray& output);

    QByteArray readAll();
    qint64 bytesAvailable() const { return m_buffer.size(); }
    bool isRunning() const { return m_pid > 0; }
    qint64 processId() const { return m_pid > 0 ? qint64(m_pid) : 0; }
    // Kills the child; finished follows once it has ended.
    void kill();
    // Kills the child without a finished signal and forgets its output.
    void close();

signals:
    // The child ended: its exit code, or -1 when a signal ended it.
    void finished(int exitCode);

private:
    void readOutput();
    void checkEnded();
    void closeOutput();
    void release();

    pid_t m_pid = -1;
    int m_out = -1;
    int m_exitFd = -1;
    QSocketNotifier* m_outNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr;
    QByteArray m_buffer;
    quint64 m_starts = 0;
};
