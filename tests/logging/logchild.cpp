// Starts the log manager in the working directory, then logs according to its argument:
// "normal", "critical", "crash" (SIGSEGV) or "fatal". Prints the lines of its messages.
#include "core/logmanager.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    new LogManager(nullptr);
    const char* mode = argc > 1 ? argv[1] : "normal";
    qDebug("debug-line-never-logged");
    std::printf("info:%d\n", __LINE__ + 1);
    qInfo("info line 中文");
    std::printf("warn:%d\n", __LINE__ + 1);
    qWarning("warn line");
    std::fflush(stdout);
    if (!std::strcmp(mode, "critical"))
        qCritical("crit line");
    if (!std::strcmp(mode, "crash")) {
        volatile int* p = nullptr;
        *p = 1;
    }
    if (!std::strcmp(mode, "fatal"))
        qFatal("fatal line");
    return 0;
}
