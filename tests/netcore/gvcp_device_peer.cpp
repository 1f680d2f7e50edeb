// A discovery device for the tests: runs the device end in its own process (the tests start
// it inside a second network namespace), prints its log lines and signals on standard output
// and ends when its standard input closes.
//
// Output: "READY <device id>" once listening, then every log line, and "SIG <name>" for each
// signal of the device.
#include "netcore/udp_acam_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
void printLine(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    std::fprintf(stdout, "%s\n", msg.toLocal8Bit().constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(printLine);
    UDP_ACam_Server device;
    QObject::connect(&device, &UDP_ACam_Server::sig_updatetime, [] { qInfo("SIG sig_updatetime"); });
    QObject::connect(&device, &UDP_ACam_Server::sig_rebootdaemon, [] { qInfo("SIG sig_rebootdaemon"); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            app.quit();
    });
    QTimer::singleShot(170000, &app, &QCoreApplication::quit);  // never outlive the test
    qInfo("READY %s", device.uuid.toLatin1().constData());
    return app.exec();
}
