#pragma once
// Small files whose latest content is what matters (the kept withholds, the production counters),
// written off the GUI thread: the caller hands over what the file is to hold and goes on; one
// thread writes it with the durable writer (core/durablefile.h), one file at a time, in the order
// handed over. A content still waiting when a newer one for the same file comes is replaced by it.
//
// Test seam: while the file named by the environment variable MM_KEPT_WRITE_HOLD exists, the
// thread holds before each write (a slow disk that a test ends when it wants).
#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class LatestWriter : public QObject {
    Q_OBJECT
public:
    // The content from the file as it stands (empty when there is none).
    using Compose = std::function<QByteArray(const QByteArray& old)>;

    static LatestWriter& instance();
    ~LatestWriter() override;

    // path (made absolute now) is to hold bytes.
    void write(const QString& path, const QByteArray& bytes);
    // path is to hold what compose makes of its content when the thread comes to it.
    void compose(const QString& path, Compose compose);
    // path is to go (removed).
    void discard(const QString& path);

    // Waits until everything handed over so far is written (or failed); false after timeoutMs.
    bool waitWritten(int timeoutMs = 10000);
    // The same, and every file's latest content is on the disk: false while a file's last write
    // failed (it holds what it held before).
    bool waitLanded(int timeoutMs = 10000);
    // Tests: hold runs on the thread before each write.
    void setHold(void (*hold)());

signals:
    // From the thread, after each write: path as handed over (absolute), whether it holds the
    // content (or is gone, for a removal), and why not. Connections to it are queued.
    void written(const QString& path, bool ok, bool removal, const QString& why);

private:
    struct Job {
        QString path;
        bool removal = false;
        QByteArray bytes;
        Compose compose;  // when set, makes the bytes of the file's content
    };
    LatestWriter() = default;
    void post(Job job);
    void run();
    bool writeOne(const Job& job);  // true when the file holds the job's content (or is gone)

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::thread m_thread;
    std::list<Job> m_pending;  // at most one per path, in the order first handed over
    QSet<QString> m_unwritten;  // files whose last write failed
    bool m_busy = false;
    bool m_stop = false;
    void (*m_hold)() = nullptr;
};
