// Every thread and every child process of the appliance is started through one place
// (platform/sys/workthreads.h for threads, platform/sys/childprocess.cpp for programs), which gives
// it its priority: work beside the inspection cycle at the lowest, the cycle's own threads at the
// process's. This reads every source of src/ and names, as file:line, each line that starts a
// thread or a program some other way, and each line that starts a thread of the cycle that is
// not one of the places below.
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// What starts a thread, a pool of threads or a program, or hands work to one.
const QRegularExpression kThreadStart(QStringLiteral(
    R"(\bstd::(thread|jthread)\s*(\w+\s*)?[({]|\bstd::async\b|\bpthread_create\b|\bQThreadPool\b|\bQtConcurrent::\w|)"
    R"(\bQThread::create\b|\bnew\s+QThread\b|\bpublic\s+QThread\b|\bQThread\s+\w+\s*[;({]|:\s*QThread\s*\(|)"
    R"(\bQRunnable\b|\bQProcess\b|(^|[^\w.>])(::)?(fork|vfork|clone|clone3|system|popen|daemon)\s*\(|)"
    R"(\bposix_spawnp?\s*\(|\bexec(l|lp|le|v|vp|vpe|ve)\s*\()"));

// What starts a thread of the cycle: at the process's priority, beside nothing.
const QRegularExpression kCycleStart(QStringLiteral(R"(\bcycleThread\s*\(|\bCycleThread\b)"));

// The seam itself.
const QStringList kThreadSeam = {QStringLiteral("src/platform/sys/workthreads.h"), QStringLiteral("src/platform/sys/workthreads.cpp")};

const QList<mmtest::AllowedLine> kStartsAllowed = {
    {"src/platform/sys/childprocess.cpp", "posix_spawnp(pid", "the one start of every program, lowered right after"},
    {"src/platform/sys/deskstandin.cpp", "::execv(program.c_str()", "the program starting itself again in place on a desk, no child"},
    // The cycle's own threads.
    {"src/core/controlport.h", "class IOThread : public CycleThread", "the I/O board's link: triggers in, output words out"},
    {"src/core/controlport_thread.cpp", ": CycleThread(nullptr)", "the I/O board's link"},
    {"src/engine/camerathread.h", "class CameraThread : public CycleThread", "a camera's frames, judged by the cycle"},
    {"src/engine/camerathread.h", ": CycleThread(view)", "a camera's frames"},
    {"src/core/latestwriter.cpp", "cycleThread([this] { run(); })", "the kept withholds and counts: what a power cut must not lose"},
    {"src/core/stallsampler.cpp", "cycleThread([this, sig]", "the stall watch of the GUI thread, which must see the cycle's own pace"},
    {"src/camview/cammerwidget_livepicture.cpp", "cycleThread([this] { run(); })",
     "a live view's picture, made beside the GUI thread that made it before at the same weight"},
};

QList<mmtest::SourceLine> startsIn(const QString& root)
{
    QList<mmtest::SourceLine> out;
    for (const mmtest::SourceLine& l : mmtest::sourceLines(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")}))
        if (!l.code.contains(QLatin1String("#include")) && !kThreadSeam.contains(l.file)
            && (kThreadStart.match(l.code).hasMatch() || kCycleStart.match(l.code).hasMatch()))
            out << l;
    return out;
}

} // namespace

TEST(ThreadStarts, EveryThreadAndProgramIsStartedWhereItGetsItsPriority)
{
    const QList<mmtest::SourceLine> hits = startsIn(mmtest::sourceDir());
    ASSERT_FALSE(hits.isEmpty()) << "no source read under " << mmtest::sourceDir().toStdString();
    QStringList unused;
    const QStringList others = mmtest::notAllowed(hits, kStartsAllowed, &unused);
    EXPECT_TRUE(others.isEmpty()) << "a thread or a program started other than through besideThread, BesideThread, "
                                     "BesidePool or the command runner, or a thread of the cycle nobody listed:\n"
                                  << others.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unused.isEmpty()) << "allowed places that match nothing any more:\n" << unused.join(QLatin1Char('\n')).toStdString();
}

TEST(ThreadStarts, TheCheckSeesEachWayOfStartingOne)
{
    struct Planted {
        const char* what;
        QStringList lines;  // the source
        int line;           // the line that starts a thread or a program, from 1
    } planted[] = {
        {"a std::thread made", {"m_thread = std::thread([this] { run(); });"}, 1},
        {"a std::thread by name", {"void f() {", "    std::thread worker([] { work(); });", "    worker.detach();", "}"}, 2},
        {"a std::thread in braces", {"std::thread t{run};"}, 1},
        {"std::jthread", {"std::jthread t(run);"}, 1},
        {"std::async", {"auto f = std::async(std::launch::async, run);"}, 1},
        {"pthread_create", {"pthread_create(&id, nullptr, run, nullptr);"}, 1},
        {"a QThread made", {"dbThread = new QThread();"}, 1},
        {"a QThread made with a parent", {"thread_ = new QThread(this);"}, 1},
        {"a QThread subclass", {"class Worker : public QThread {", "};"}, 1},
        {"a QThread subclass's constructor", {"Worker::Worker(QObject* p)", "    : QThread(p)", "{}"}, 2},
        {"a QThread member", {"    QThread worker;"}, 1},
        {"QThread::create", {"QThread* t = QThread::create([] { run(); });"}, 1},
        {"the global pool", {"QThreadPool::globalInstance()->start([] { run(); });"}, 1},
        {"a pool of its own", {"std::unique_ptr<QThreadPool> pool_;"}, 1},
        {"QtConcurrent::run", {"future = QtConcurrent::run([this] { loop(); });"}, 1},
        {"QtConcurrent::map", {"QtConcurrent::map(items, step);"}, 1},
        {"a QRunnable", {"class Job : public QRunnable {", "};"}, 1},
        {"QProcess", {"QProcess p;", "p.start(\"cp\", args);"}, 1},
        {"QProcess::startDetached", {"QProcess::startDetached(\"tar\", args);"}, 1},
        {"fork", {"pid_t pid = fork();"}, 1},
        {"::fork", {"if (::fork() == 0)"}, 1},
        {"vfork", {"pid_t pid = vfork();"}, 1},
        {"system", {"::system(\"sync\");"}, 1},
        {"popen", {"FILE* f = popen(\"ls\", \"r\");"}, 1},
        {"posix_spawn", {"posix_spawn(&pid, path, nullptr, nullptr, argv, environ);"}, 1},
        {"execvp", {"execvp(argv[0], argv);"}, 1},
        {"a cycle thread nobody listed", {"m_thread = cycleThread([this] { run(); });"}, 1},
        {"a cycle QThread nobody listed", {"class Worker : public CycleThread {", "};"}, 1},
    };
    const auto found = [](const QStringList& lines) { return mmtest::foundInPlantedSource(lines, startsIn); };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(found(p.lines), QList<int>{p.line});
    }
    // Nor take what starts nothing for a start.
    const char* const others[] = {"std::thread m_thread;", "std::thread waiter = besideThread([&] { wait(); });", "QThread::msleep(10);",
                                  "if (QThread::currentThread() == thread())", "QThread* worker_thread = nullptr;", "class QThread;",
                                  "m_thread.join();", "pool.start([] { run(); });", "d->timer.start(10);",
                                  "const bool rootFs = filesystem(path);", "ui->system(3);", "QString execute = name;",
                                  "start(QThread::InheritPriority);"};
    for (const char* o : others) {
        SCOPED_TRACE(o);
        EXPECT_TRUE(found({QString::fromUtf8(o)}).isEmpty());
    }
}
