#pragma once
// Drives tools/boardsim, the simulated I/O board, from a test: starts it on a pseudo-terminal
// linked where the appliance looks for its board (by default "/dev/ttyS0" under the test's
// MM_SYSROOT), sends control commands and reads its frame log.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class QLocalSocket;
class QProcess;

namespace mmtest {

class BoardSim {
public:
    // One frame or noise run of the log.
    struct Entry {
        double t = 0;        // monotonic seconds
        QString dir;         // "host>" (from the appliance), "board>", "host?>" (noise)
        QByteArray bytes;
    };
    struct State {
        int inputs = 0, outputs = 0;
        bool refuse = false, silent = false;
        long cmd1 = 0, cmd2 = 0, cmd3 = 0, cmd4 = 0, other = 0, noise = 0;
    };

    // Links the board at each path (absolute); default: the sysroot's /dev/ttyS0.
    explicit BoardSim(QStringList links = QStringList());
    ~BoardSim();

    bool start(int initialInputs = 0);
    void stop();
    bool running() const;
    qint64 pid() const;  // of the simulator's process; 0 when none runs

    // Sends one control command; returns the answer line ("ok ..." or "error ...").
    QString command(const QString& line);
    bool ok(const QString& line) { return command(line).startsWith(QLatin1String("ok")); }
    State state();

    QString logPath() const { return m_logPath; }
    // The whole log, oldest first. Lines read before are kept parsed: a test that polls the log
    // while the appliance talks to the board for minutes reads only what came since.
    QList<Entry> log() const;
    // The frames the appliance sent, oldest first.
    QList<QByteArray> hostFrames() const;

    // Helpers to build board frames: 5F cmd d0 d1 d2 d3 sum F5, as "raw" command text.
    static QByteArray boardFrame(int cmd, int d0, int d1, int d2, int d3);
    static QString rawCommand(const QByteArray& bytes);

private:
    QStringList m_links;
    QString m_logPath, m_controlPath;
    std::unique_ptr<QProcess> m_proc;
    std::unique_ptr<QLocalSocket> m_ctl;
    // The log's complete lines read so far: their entries and where the next line begins.
    mutable std::mutex m_logMutex;
    mutable QList<Entry> m_logEntries;
    mutable qint64 m_logRead = 0;
};

// "5F 02 00 00 61 F5" for the bytes.
QString hexBytes(const QByteArray& bytes);

}
