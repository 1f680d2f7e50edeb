#include "platform/sys/deskstandin.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace deskstandin {

namespace {

Hook gDeskHook;
std::function<void()> gBeforeEnd;  // the program's own stop, before the process ends

// The arguments the program was started with, as the kernel keeps them.
std::vector<std::string> startArguments()
{
    std::vector<std::string> args;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return args;
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        all.append(buf, size_t(n));
    ::close(fd);
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return args;
}

// The program file: where this process's program was loaded from. When that file has been
// replaced since (a rebuild), the new file under the same name starts, as the machine's restart
// would start an updated program.
std::string programFile()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "/proc/self/exe";
    std::string path(buf, size_t(n));
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
        if (::access(path.c_str(), X_OK) != 0)
            return "/proc/self/exe";
    }
    return path;
}

// No descriptor but standard input, output and error passes to the new start: its ports, serial
// port, databases and display connection are opened again, as after the machine's restart.
void descriptorsCloseOnStart()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (fd > 2)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(dir);
}

} // namespace

bool onDesk()
{
    return !qEnvironmentVariableIsEmpty("MM_DESK");
}

void setHook(Hook hook)
{
    gDeskHook = std::move(hook);
}

void perform(Action action)
{
    if (gDeskHook) {
        gDeskHook(action);
        return;
    }
    if (action == Action::Restart)
        restartProgram();
    endProgram();
}

void setBeforeEnd(std::function<void()> beforeEnd)
{
    gBeforeEnd = std::move(beforeEnd);
}

void restartProgram()
{
    if (gBeforeEnd)
        gBeforeEnd();
    const std::string program = programFile();
    std::vector<std::string> args = startArguments();
    if (args.empty())
        args.push_back(program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    descriptorsCloseOnStart();
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    // Nothing may run on after the flush that came before: without a new start the program ends.
    const int err = errno;
    std::fprintf(stderr, "the program could not start again (%s): %s\n", program.c_str(), std::strerror(err));
    ::_exit(1);
}

void endProgram()
{
    if (gBeforeEnd)
        gBeforeEnd();
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace deskstandin
