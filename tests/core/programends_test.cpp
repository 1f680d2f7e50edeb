// Every way the program ends of its own goes through a stop that removes the mark of the run
// (core/runmark.h) once the kept writes are on the disk: the operator's exit and power-off (Exit in
// core/leds.cpp), the desk stand-in's end and restart in place, Ctrl-C and SIGTERM. A stop that
// ends the process without it leaves the mark, and the next start takes the run as cut off (a
// latch where nothing was wrong); one that removed the mark before the writes landed would make a
// start trust kept files that lag what the board heard. This reads every source of src/ and names,
// as file:line, each line that ends the process other than in the places listed below, and each
// ending that its function does not precede with the end of the run.
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// What ends the process (or the application's event loop, after which main returns).
const QRegularExpression kProgramEnd(QStringLiteral(
    R"((^|[^\w.>:])(::|std::)?(exit|_exit|_Exit|quick_exit|abort|terminate)\s*\(|)"
    R"(\bQ(Core|Gui)?Application::(exit|quit)\s*\(|\bqApp\s*->\s*(exit|quit)\s*\(|)"
    R"(\b(raise|kill)\s*\(\s*(::)?(getpid\s*\(\s*\)\s*,\s*)?SIG(KILL|TERM|ABRT|QUIT)\b)"));

// What ends the run first: the mark's own call, or the hook each stop is handed it through.
const QRegularExpression kRunEnded(QStringLiteral(R"(\brunmark::endRun\s*\(|\bgBeforeEnd\s*\(\s*\))"));

// The places the program ends, each with why.
const QList<mmtest::AllowedLine> kEndsAllowed = {
    {"src/core/leds.cpp", "::_exit(code)", "Exit: the operator's exit, the restart and power-off after the flush"},
    {"src/platform/sys/deskstandin.cpp", "::_exit(0)", "the desk stand-in's power-off"},
    {"src/platform/sys/deskstandin.cpp", "::_exit(1)", "the desk stand-in's restart in place that could not start again"},
    {"src/app/termination.cpp", "::_exit(0)", "Ctrl-C and SIGTERM, served by the GUI thread after the flush"},
    {"src/app/termination.cpp", "::_exit(128 + sig)", "a second signal while the first is served, or no way to serve it"},
};

// Endings that leave the mark on purpose: a signal handler may not wait for the disk.
const QList<mmtest::AllowedLine> kEndsLeavingTheMark = {
    {"src/app/termination.cpp", "::_exit(128 + sig)", "inside the signal handler: ends as the system would, the mark stays"},
};

QList<mmtest::SourceLine> codeOf(const QString& root)
{
    return mmtest::sourceLines(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")});
}

bool endsProgram(const mmtest::SourceLine& l)
{
    return !l.code.contains(QLatin1String("#include")) && kProgramEnd.match(l.code).hasMatch();
}

QList<mmtest::SourceLine> endsIn(const QString& root)
{
    QList<mmtest::SourceLine> out;
    for (const mmtest::SourceLine& l : codeOf(root))
        if (endsProgram(l))
            out << l;
    return out;
}

// The endings that their function does not precede with the end of the run. A function's body
// starts at its brace in the first column; what a lambda in it calls before it counts.
QList<mmtest::SourceLine> endsBeforeTheRunEndsIn(const QString& root)
{
    const QList<mmtest::SourceLine> lines = codeOf(root);
    QList<mmtest::SourceLine> out;
    for (int i = 0; i < lines.size(); ++i) {
        if (!endsProgram(lines[i]))
            continue;
        bool ended = false;
        for (int j = i - 1; j >= 0 && lines[j].file == lines[i].file; --j) {
            if (kRunEnded.match(lines[j].code).hasMatch()) {
                ended = true;
                break;
            }
            if (lines[j].code.trimmed() == QLatin1String("{") && lines[j].code.startsWith(QLatin1Char('{')))
                break;
        }
        if (!ended)
            out << lines[i];
    }
    return out;
}

QStringList fileLines(const QString& relative)
{
    QFile f(mmtest::sourceDir() + QLatin1Char('/') + relative);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// The first line from `from` on that holds `what`, or -1.
int lineOf(const QStringList& lines, const QString& what, int from = 0)
{
    for (int i = qMax(0, from); i < lines.size(); ++i)
        if (lines[i].section(QStringLiteral("//"), 0, 0).contains(what))
            return i;
    return -1;
}

} // namespace

TEST(ProgramEnds, EveryEndOfItsOwnRemovesTheMarkOnceTheKeptWritesLanded)
{
    const QList<mmtest::SourceLine> ends = endsIn(mmtest::sourceDir());
    ASSERT_FALSE(ends.isEmpty()) << "no source read under " << mmtest::sourceDir().toStdString();
    QStringList unused;
    const QStringList others = mmtest::notAllowed(ends, kEndsAllowed, &unused);
    EXPECT_TRUE(others.isEmpty()) << "the program ends other than through Exit, the desk stand-in or the signal's "
                                     "stop:\n" << others.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unused.isEmpty()) << "listed ends that match nothing any more:\n" << unused.join(QLatin1Char('\n')).toStdString();

    QStringList leaving;
    const QStringList early = mmtest::notAllowed(endsBeforeTheRunEndsIn(mmtest::sourceDir()), kEndsLeavingTheMark, &leaving);
    EXPECT_TRUE(early.isEmpty()) << "an end that does not end the run first (runmark::endRun, or the hook it is "
                                    "handed through):\n" << early.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(leaving.isEmpty()) << "listed as leaving the mark, but the run ends first:\n"
                                   << leaving.join(QLatin1Char('\n')).toStdString();

    // The hooks the stand-in and the signal's stop call are the end of the run.
    const QStringList main = fileLines(QStringLiteral("src/app/main.cpp"));
    EXPECT_GE(lineOf(main, QStringLiteral("deskstandin::setBeforeEnd(&runmark::endRun)")), 0);
    const int handler = lineOf(main, QStringLiteral("endQuietlyOnTermination("));
    ASSERT_GE(handler, 0);
    const int handlerEnd = lineOf(main, QStringLiteral("});"), handler);
    const int called = lineOf(main, QStringLiteral("runmark::endRun()"), handler);
    EXPECT_TRUE(called > handler && called < handlerEnd) << "the signal's stop ends the run";
    // And the end of the run removes the mark only once the kept writes are on the disk.
    const QStringList mark = fileLines(QStringLiteral("src/core/runmark.cpp"));
    const int end = lineOf(mark, QStringLiteral("bool end("));
    const int landed = lineOf(mark, QStringLiteral("waitLanded()"), end);
    const int removed = lineOf(mark, QStringLiteral("removeFileDurably("), end);
    ASSERT_GE(end, 0);
    EXPECT_TRUE(landed > end && removed > landed) << "the mark is removed after the kept writes landed";
}

TEST(ProgramEnds, TheCheckSeesEachWayOfEndingAndEachEndBeforeTheRunEnds)
{
    struct Planted {
        const char* what;
        QStringList lines;  // the source
        QList<int> ends;    // the lines that end the program, from 1
        QList<int> early;   // of those, the ones not preceded by the end of the run
    } planted[] = {
        {"exit", {"void f()", "{", "    exit(1);", "}"}, {3}, {3}},
        {"std::exit", {"void f()", "{", "    std::exit(EXIT_FAILURE);", "}"}, {3}, {3}},
        {"::_exit", {"void f()", "{", "    ::_exit(2);", "}"}, {3}, {3}},
        {"_Exit", {"void f()", "{", "    _Exit(0);", "}"}, {3}, {3}},
        {"quick_exit", {"void f()", "{", "    std::quick_exit(0);", "}"}, {3}, {3}},
        {"abort", {"void f()", "{", "    abort();", "}"}, {3}, {3}},
        {"std::terminate", {"void f()", "{", "    std::terminate();", "}"}, {3}, {3}},
        {"QCoreApplication::exit", {"void f()", "{", "    QCoreApplication::exit(0);", "}"}, {3}, {3}},
        {"QApplication::quit", {"void f()", "{", "    QApplication::quit();", "}"}, {3}, {3}},
        {"qApp->exit", {"void f()", "{", "    qApp->exit(1);", "}"}, {3}, {3}},
        {"raise(SIGKILL)", {"void f()", "{", "    raise(SIGKILL);", "}"}, {3}, {3}},
        {"kill(getpid(), SIGTERM)", {"void f()", "{", "    ::kill(getpid(), SIGTERM);", "}"}, {3}, {3}},
        {"in a lambda", {"void f()", "{", "    connect(a, b, [] {", "        _exit(0);", "    });", "}"}, {4}, {4}},
        {"the run ended first", {"void Exit(int code)", "{", "    runmark::endRun();", "    ::_exit(code);", "}"}, {4}, {}},
        {"through the hook", {"void endProgram()", "{", "    if (gBeforeEnd)", "        gBeforeEnd();", "    ::_exit(0);", "}"},
         {5}, {}},
        {"the run ended after it", {"void Exit(int code)", "{", "    ::_exit(code);", "    runmark::endRun();", "}"}, {3}, {3}},
        {"the run ended in the function before",
         {"void a()", "{", "    runmark::endRun();", "}", "", "void b()", "{", "    exit(0);", "}"}, {8}, {8}},
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(mmtest::foundInPlantedSource(p.lines, endsIn), p.ends);
        EXPECT_EQ(mmtest::foundInPlantedSource(p.lines, endsBeforeTheRunEndsIn), p.early);
    }
    // Nor take what ends no program for an end.
    const char* const others[] = {"loop.quit();",        "thread_->quit();",        "dbThread->exit(0);",
                                  "std::atexit(flush);", "on_exit(f, nullptr);",    "QEventLoop::exit(1);",
                                  "Exit(0);",            "void Exit(int code);",    "setExitHook({});",
                                  "kill(pid, SIGTERM);", "m_exit(1);",              "#include <cstdlib> // exit()",
                                  "abortTransfer();",    "terminateChild(pid);",    "emit quit();"};
    for (const char* o : others) {
        SCOPED_TRACE(o);
        EXPECT_TRUE(mmtest::foundInPlantedSource({QString::fromUtf8(o)}, endsIn).isEmpty());
    }
}
