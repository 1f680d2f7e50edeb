/*
 * Prepares the program folder for the network service tests and observes the outcome from outside,
 * through curl, a TCP connection and /proc. The agent and its settings file have to be laid down
 * before the services start. A process id found by name can then be passed on to read that
 * process's arguments. The helpers keep no state of their own between calls.
 */
#include "netsvcsupport.h"

#include "periphsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <unistd.h>

namespace netsvctest {

QString layInAgent(const QString& folder)
{
    const QString dir = (folder.isEmpty() ? mmtest::programDir() : folder) + QStringLiteral("/cnt_net/pynet_monitor");
    QDir().mkpath(dir);
    const QString target = dir + QStringLiteral("/pynet_monitor");
    // QFile::copy refuses to overwrite, so an agent from an earlier call has to go first.
    QFile::remove(target);
    QFile::copy(mmtest::binaryDir() + QStringLiteral("/bin/pynet_monitor"), target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return target;
}

void writeConfig(const QJsonObject& obj)
{
    mmtest::writeFile(QStringLiteral("cnt_net/config.json"), QJsonDocument(obj).toJson());
}

Reply post(quint16 port, const QString& path, const QJsonObject& body, const QString& id)
{
    // Through a file: a body may be larger than one command-line argument may be.
    const QString bodyFile = mmtest::writeFile(QStringLiteral("curl-body.json"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    QByteArray out;
    Reply r;
    // The empty Expect header stops curl from asking for "100 Continue" on large bodies; that
    // interim reply would come first in the output and be taken for the head.
    r.exitCode = periph::run(QStringLiteral("curl"),
                             {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("5"),
                              QStringLiteral("-A"), id, QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                              QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("--data-binary"),
                              QLatin1Char('@') + bodyFile,
                              QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)},
                             &out);
    // For "HTTP/1.1 200 OK\r\n\r\n{}" split is 15 and the body starts at 19. With no blank line
    // all output goes to head and body stays empty.
    const int split = out.indexOf("\r\n\r\n");
    r.head = split < 0 ? out : out.left(split);
    if (split >= 0)
        r.body = QJsonDocument::fromJson(out.mid(split + 4)).object();
    return r;
}

bool accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    return s.waitForConnected(500);
}

QList<qint64> processes(const QString& name)
{
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = mmtest::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The name may itself contain parentheses, hence first "(" and last ")". In "42 (a) b) S
        // 1" they are at 3 and 8, giving the name "a) b" and the state "S" at 10.
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < 0 || close + 2 >= stat.size())
            continue;
        if (stat.mid(open + 1, close - open - 1) == name.toUtf8() && stat.at(close + 2) != 'Z')
            out << pid;
    }
    return out;
}

QStringList commandLine(qint64 pid)
{
    QStringList out;
    // Arguments in cmdline each end in a NUL, so the split leaves an empty last part; arguments
    // that are empty are dropped with it.
    for (const QByteArray& part : mmtest::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0'))
        if (!part.isEmpty())
            out << QString::fromLocal8Bit(part);
    return out;
}

param_roi roi(int cam, int det, int index, int ok, int value, int p1, int p2, int p3, int type)
{
    param_roi r;
    r.cameraIndex = cam;
    r.detectIndex = det;
    r.roiIndex = index;
    r.roiType = type;
    r.value = value;
    r.param1 = p1;
    r.param2 = p2;
    r.param3 = p3;
    r.ok = ok;
    return r;
}

bool pidNamespaceInit()
{
    // The first process of a new PID namespace has id 1, so the macro's assertion stops the test
    // before it can kill by name outside one.
    return getpid() == 1;
}

} // namespace netsvctest
