/*
 * Moves the work of ending the program out of the signal handler: the handler only writes one byte
 * to a pipe, and a notifier in the event loop reads it, runs the callback and exits. The orderly
 * end therefore needs a running event loop.
 */
#include "app/termination.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gWake[2] = {-1, -1};             // the handler writes the signal's number, the GUI thread reads it
volatile sig_atomic_t gEnding = 0;   // a signal is being served
std::function<void()> gBeforeEnd;

void onTermination(int sig)
{
    if (gEnding)
        ::_exit(128 + sig);
    gEnding = 1;
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    if (::write(gWake[1], &number, 1) != 1)
        ::_exit(128 + sig);
    errno = saved;
}

} // namespace

void endQuietlyOnTermination(std::function<void()> beforeEnd)
{
    gBeforeEnd = std::move(beforeEnd);
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "Ctrl-C and SIGTERM: no pipe, they end the program as the system does";
        return;
    }
    auto* notifier = new QSocketNotifier(gWake[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        notifier->setEnabled(false);
        unsigned char sig = 0;
        if (::read(gWake[0], &sig, 1) != 1)
            sig = SIGTERM;
        qInfo().noquote() << "ended by" << (sig == SIGINT ? "SIGINT (Ctrl-C)" : "SIGTERM");
        if (gBeforeEnd)
            gBeforeEnd();
        // _exit skips the stdio flush and static destructors, so buffered output is written out
        // here.
        std::fflush(nullptr);
        ::_exit(0);
    });
    // Installed last, so that the handler finds the pipe open and the notifier listening.
    struct sigaction sa {};
    sa.sa_handler = onTermination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}
