#pragma once
// A request to the running appliance's HTTP API through curl (the body as a JSON file in the test's
// program folder), and its reply cut into head, body and JSON.
#include "support/testsupport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace apicurl {

struct Http {
    int status = 0;
    QByteArray head, body;
    QJsonObject json;
    QJsonObject result() const { return json.value(QStringLiteral("result")).toObject(); }
    QString header(const QString& name) const
    {
        for (const QByteArray& l : head.split('\n'))
            if (l.toLower().startsWith(name.toLower().toUtf8() + ":"))
                return QString::fromUtf8(l.mid(name.size() + 1).trimmed());
        return QString();
    }
    qint64 ms = 0;  // from the start of curl to its end
};

// Started at construction; wait() collects the reply, so several requests can run at once.
class CurlRun {
public:
    // from: the local address the request leaves from (another address of the namespace's
    // loopback, such as 127.0.0.2); empty for the default.
    explicit CurlRun(const QString& route, const QJsonObject& body = QJsonObject(), const QString& from = QString())
    {
        static int n = 0;
        const QString file = mmtest::writeFile(QStringLiteral("curl%1.json").arg(++n),
                                               QJsonDocument(body).toJson(QJsonDocument::Compact));
        t_.start();
        QStringList args{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("20"),
                         QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                         QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("--data-binary"),
                         QLatin1Char('@') + file,
                         QStringLiteral("http://127.0.0.1:10100/v18/http/") + route};
        if (!from.isEmpty())
            args << QStringLiteral("--interface") << from;
        p_.start(QStringLiteral("curl"), args);
    }
    Http wait()
    {
        Http h;
        p_.waitForFinished(25000);
        h.ms = t_.elapsed();
        const QByteArray out = p_.readAllStandardOutput();
        const int split = out.indexOf("\r\n\r\n");
        h.head = split < 0 ? out : out.left(split + 2);
        h.body = split < 0 ? QByteArray() : out.mid(split + 4);
        h.json = QJsonDocument::fromJson(h.body).object();
        h.status = h.head.left(h.head.indexOf("\r\n")).split(' ').value(1).toInt();
        return h;
    }

private:
    QProcess p_;
    QElapsedTimer t_;
};

inline Http curl(const QString& route, const QJsonObject& body = QJsonObject(), const QString& from = QString())
{
    return CurlRun(route, body, from).wait();
}

} // namespace apicurl
