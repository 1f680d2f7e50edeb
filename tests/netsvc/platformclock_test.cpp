// The clock request to the platform server (nothing in the running system makes it): the server's
// time becomes "date -s <time>" and "hwclock --systohc", as programs with arguments.
#include "netsvc/drq_netmn.h"
#include "netsvcsupport.h"
#include "platform/sys/commandrunner.h"
#include "support/owntime.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Answers every request with the given HTTP body (or never, when it is null).
class TimeServer {
public:
    explicit TimeServer(const QByteArray& body)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, body] {
            QTcpSocket* s = server_.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, body] {
                path += QString::fromLatin1(s->readAll().split(' ').value(1));
                if (body.isNull())
                    return;
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    static QString path;

private:
    QTcpServer server_;
};
QString TimeServer::path;

TEST(PlatformClock, ServerTimeSetsTheClockWithoutAShell)
{
    const qint64 ms = 1700000000000;
    const QString text = QDateTime::fromMSecsSinceEpoch(ms).toString("yyyyMMdd hh:mm:ss");
    struct Case {
        const char* name;
        QByteArray reply;       // null: the server never answers
        bool portAsText;
        QStringList expected;
    };
    const Case cases[] = {
        {"time given", R"({"code":0,"result":{"time":1700000000000}})", true,
         {"date|-s|" + text, "hwclock|--systohc"}},
        {"time not a number", R"({"result":{"time":"1700000000000"}})", true, {}},
        {"result not an object", R"({"result":[1700000000000]})", true, {}},
        {"not JSON", "<html>", true, {}},
        {"a repeated key makes it malformed", R"({"result":{"time":1},"result":{"time":1700000000000}})", true, {}},
        {"no answer within a second", QByteArray(), true, {}},
        {"port given as a number", R"({"result":{"time":1700000000000}})", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeServer server(c.reply);
        TimeServer::path.clear();
        netsvctest::writeConfig({{"serveraddr", "127.0.0.1"},
                                 {"serverport", c.portAsText ? QJsonValue(QString::number(server.port()))
                                                             : QJsonValue(int(server.port()))}});
        CommandRunner::instance().clearRecords();
        // The wait for the server is bounded by a second of its timer; counted in the process's
        // own time, which a loaded machine that keeps the GUI thread from its core does not stretch.
        mmtest::OwnTimeBeside own;
        DRQ_NETMN::getInstance()->getNTP_Timing_sync();
        const qint64 ownMs = own.stop();
        EXPECT_LT(ownMs, 2000) << own.wallMs() << " ms by the clock";
        QStringList seen;
        for (const CommandRecord& r : CommandRunner::instance().records())
            seen << (QStringList{r.program} + r.args).join('|');
        EXPECT_EQ(seen, c.expected);
        if (c.portAsText)
            EXPECT_EQ(TimeServer::path, "/monitor17/api/time");
    }
}

} // namespace
