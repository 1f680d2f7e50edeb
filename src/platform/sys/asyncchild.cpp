#include "platform/sys/asyncchild.h"

#include "platform/sys/childprocess.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <type_traits>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

AsyncChild::AsyncChild(QObject* parent)
    : QObject(parent)
{
}

AsyncChild::~AsyncChild()
{
    close();
}

bool AsyncChild::start(const QString& program, const QStringList& args)
{
    close();
    if (!childprocess::startWithOutput(program, args, &m_pid, &m_out, &m_exitFd))
        return false;
    m_outNotifier = new QSocketNotifier(m_out, QSocketNotifier::Read, this);
    connect(m_outNotifier, &QSocketNotifier::activated, this, &AsyncChild::readOutput);
    if (m_exitFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_exitFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &AsyncChild::checkEnded);
    } else {
        // Without a descriptor for the child's end (an old kernel) it is looked for every 10 ms.
        m_exitPoll = new QTimer(this);
        connect(m_exitPoll, &QTimer::timeout, this, &AsyncChild::checkEnded);
        m_exitPoll->start(10);
    }
    return true;
}

void AsyncChild::startCanned(const QByteArray& output)
{
    close();
    m_buffer = output;
    const quint64 start = m_starts;
    QTimer::singleShot(0, this, [this, start] {
        if (start == m_starts)
            emit finished(0);
    });
}

QByteArray AsyncChild::readAll()
{
    readOutput();
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

void AsyncChild::kill()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

void AsyncChild::close()
{
    ++m_starts;  // a canned finish not yet given is not given
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        childprocess::reapInBackground(m_pid);
        m_pid = -1;
    }
    release();
    m_buffer.clear();
}

void AsyncChild::readOutput()
{
    if (m_out < 0)
        return;
    childprocess::drain(m_out, &m_buffer, {});
    if (m_out < 0)
        closeOutput();  // the end of the output: every writer has gone
}

void AsyncChild::checkEnded()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return;
    m_pid = -1;
    // What it wrote before it ended; a child it left holding the pipe is not waited for.
    readOutput();
    release();
    emit finished(r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

namespace {

// Notifiers and timers may be the sender of the signal being handled: they go from the event loop.
template <typename T>
void dropLater(T*& object)
{
    if (!object)
        return;
    object->disconnect();
    if constexpr (std::is_same_v<T, QSocketNotifier>)
        object->setEnabled(false);
    else
        object->stop();
    object->deleteLater();
    object = nullptr;
}

} // namespace

void AsyncChild::closeOutput()
{
    dropLater(m_outNotifier);
    if (m_out >= 0)
        ::close(m_out);
    m_out = -1;
}

void AsyncChild::release()
{
    closeOutput();
    dropLater(m_exitNotifier);
    dropLater(m_exitPoll);
    if (m_exitFd >= 0)
        ::close(m_exitFd);
    m_exitFd = -1;
}
