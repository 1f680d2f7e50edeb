#include "support/testsupport.h"
#include "support/gallery.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "netcore/peerquota.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <cstdio>
#include <memory>

namespace {

QString gStartDir;
QByteArray gStartPath;
// Set from a test's start to its end; outside that span it is null and programDir() gives the
// working directory instead.
std::unique_ptr<QTemporaryDir> gProgramDir;
// Raised by keepProgramDirOnFailure() and cleared at each test's end, so one test's wish does not
// reach the next.
bool gKeepOnFailure = false;

class ProgramDirListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        gProgramDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mmtest-XXXXXX"));
        QDir::setCurrent(gProgramDir->path());
        QDir().mkpath(gProgramDir->path() + QStringLiteral("/sysroot"));
        qputenv("MM_SYSROOT", QFile::encodeName(gProgramDir->path() + QStringLiteral("/sysroot")));
        CommandRunner::instance().reset();
        CommandRunner::instance().setMode(CommandRunner::Mode::Recording);
        Clock::reset();
        // Every test starts with the screens' texts as the program has them from its start: a
        // case never depends on an earlier one having filled the table, nor sees a row an
        // earlier one changed.
        fillLanguageTable();
        // The log lines peers may cause are counted per process: each test starts uncounted.
        PeerQuota::logLines().reset();
    }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        // Process state a test may leave behind: the next test starts as the process did, with
        // the first language and no keypad (a keypad keeps the captions of its language).
        gLan = 0;
        delete gpNumPad;
        delete gpNumCharPad;
        CommandRunner::instance().reset();
        Clock::reset();
        qputenv("PATH", gStartPath);
        qunsetenv("MM_STANDIN_DIR");
        // The process must leave the program folder before it is deleted, or it would stand in a
        // working directory that no longer exists.
        QDir::setCurrent(gStartDir);
        // This variable keeps the folder of a passed test too; the branch below keeps that of a
        // failed test that asked for it.
        if (qEnvironmentVariableIsSet("MM_KEEP_TEST_DIRS"))
            gProgramDir->setAutoRemove(false);
        if (gKeepOnFailure && info.result()->Failed()) {
            gProgramDir->setAutoRemove(false);
            std::fprintf(stderr, "program folder of the failed test kept: %s\n", qPrintable(gProgramDir->path()));
        }
        gKeepOnFailure = false;
        gProgramDir.reset();
    }
};

} // namespace

namespace mmtest {

QString programDir() { return gProgramDir ? gProgramDir->path() : QDir::currentPath(); }
QString sysRoot() { return programDir() + QStringLiteral("/sysroot"); }
QString sourceDir() { return QStringLiteral(MM_SOURCE_DIR); }
QString binaryDir() { return QStringLiteral(MM_BINARY_DIR); }
QString galleryDir()
{
    return binaryDir() + (qEnvironmentVariableIsSet("MM_WHOLE_RUN") ? QStringLiteral("/gallery/whole") : QStringLiteral("/gallery"));
}

void keepInGallery(const QString& png, const QString& fileName)
{
    const QString kept = galleryDir() + QLatin1Char('/') + fileName;
    QDir().mkpath(galleryDir());
    // QFile::copy refuses to overwrite, so the picture of an earlier run has to go first.
    QFile::remove(kept);
    QFile::copy(png, kept);
}

QString writeFile(const QString& path, const QByteArray& content)
{
    const QString full = QFileInfo(path).isAbsolute() ? path : programDir() + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return full;
}

bool linkProgramFolder(const QString& root)
{
    const QString link = root + QStringLiteral("/root/bin-ZAV");
    // A link that is already there is checked and not replaced: the answer is false when it points
    // to another folder.
    if (QFileInfo(link).isSymLink())
        return QFileInfo(link).symLinkTarget() == QFileInfo(programDir()).absoluteFilePath();
    QDir().mkpath(root + QStringLiteral("/root"));
    return QFile::link(programDir(), link);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The field must include its colon. For "VmRSS:    1234 kB" the name is cut off, the blanks are
// trimmed and the piece before the next space, 1234, is read. A process that is gone reads as an
// empty file and so gives -1.
qint64 procStatusKb(qint64 pid, const char* field)
{
    const QByteArray name(field);
    for (const QByteArray& l : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (l.startsWith(name))
            return l.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString installStandIn(const QString& name, const QByteArray& script)
{
    const QString dir = programDir() + QStringLiteral("/standins");
    const QString path = writeFile(dir + QLatin1Char('/') + name, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray encoded = QFile::encodeName(dir);
    if (!qgetenv("PATH").startsWith(encoded + ':'))
        qputenv("PATH", encoded + ':' + qgetenv("PATH"));
    qputenv("MM_STANDIN_DIR", encoded);
    return path;
}

void keepProgramDirOnFailure()
{
    gKeepOnFailure = true;
}

QVariant iniValue(const QString& file, const QString& key)
{
    // A copy under a name never read before is parsed whole.
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/mmtest-ini-XXXXXX"));
    // The flush matters: QSettings opens the copy by its name, and would miss bytes still waiting
    // in this object's buffer.
    if (!copy.open() || copy.write(source.readAll()) < 0 || !copy.flush())
        return {};
    return QSettings(copy.fileName(), QSettings::IniFormat).value(key);
}

QMap<QString, QString> httpHeadFields(const QByteArray& head)
{
    QMap<QString, QString> out;
    const QList<QByteArray> lines = head.split('\n');
    out.insert(QStringLiteral("@start"), QString::fromUtf8(lines.value(0)).trimmed());
    for (int i = 1; i < lines.size(); ++i) {
        // The first colon splits the line, so "Host: a:80" gives "a:80" under "host". The blank
        // line that ends a head has no colon and is skipped, trimming takes off the carriage
        // return, and a repeated name keeps its last value.
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            out.insert(QString::fromUtf8(lines[i].left(colon)).toLower(), QString::fromUtf8(lines[i].mid(colon + 1)).trimmed());
    }
    return out;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // The condition is asked once more after the deadline, so one that came true during the
        // last round of events still counts.
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace mmtest

int main(int argc, char** argv)
{
    // Qt reads the platform while the application object is built, so this comes first; a platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MM_UNDER_TEST", "1");
    QApplication app(argc, argv);
    gStartDir = QDir::currentPath();
    gStartPath = qgetenv("PATH");
    testing::InitGoogleTest(&argc, argv);
    // gtest takes ownership of the listener and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new ProgramDirListener);
    return RUN_ALL_TESTS();
}
