// The update download dialog with three columns (one of them paged), its question, busy and
// result panels. The listings come from a small server in the gallery process, at the update
// server's fixed address in a network namespace of the gallery's own (the host's port stays free).
#include "gallery.h"

#include "archive/versiondownloaddialog.h"
#include "widgets/colorbutton.h"
#include "core/globals.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool ownNetwork()
{
    static int state = 0;  // 0 not tried, 1 entered, -1 impossible
    if (state == 0) {
        state = -1;
        if (::unshare(CLONE_NEWNET) == 0) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq ifr{};
            std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
            if (fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
                ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
                if (::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0)
                    state = 1;
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    return state == 1;
}

// An nginx-style directory index of the given entries (folders end in "/").
QByteArray listing(const QString& path, const QStringList& entries)
{
    QByteArray out = "<html>\r\n<head><title>Index of " + path.toLatin1() + "</title></head>\r\n<body>\r\n<h1>Index of "
                     + path.toLatin1() + "</h1><hr><pre><a href=\"../\">../</a>\r\n";
    for (const QString& e : entries) {
        const QByteArray n = e.toLatin1();
        out += "<a href=\"" + n + "\">" + n + "</a>" + QByteArray(51 - n.size(), ' ') + "12-Dec-2026 18:14"
               + (e.endsWith('/') ? "                   -" : "             5242880") + "\r\n";
    }
    return out + "</pre><hr></body>\r\n</html>\r\n";
}

} // namespace

void versionScenes(Gallery& g)
{
    if (!ownNetwork()) {
        std::printf("gallery: no network namespace of its own, update download scenes skipped\n");
        return;
    }
    QHash<QString, QByteArray> pages;
    pages.insert("/monitor/", listing("/monitor/", {"glass/", "metal/", "plastic/"}));
    pages.insert("/monitor/glass/", listing("/monitor/glass/", {"V17.30.tar.gz", "V17.31.tar.gz"}));
    pages.insert("/monitor/metal/", listing("/monitor/metal/", {"V17.20.rar", "v17.21.tar", "V17.22.tar.gz"}));
    QStringList nine;
    for (int i = 1; i <= 9; ++i)
        nine << QStringLiteral("V17.%1.tar.gz").arg(i);
    pages.insert("/monitor/plastic/", listing("/monitor/plastic/", nine));

    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &pages] {
                const QByteArray head = s->readAll();
                const QByteArray body = pages.value(QString::fromLatin1(head.split(' ').value(1)));
                s->write((body.isEmpty() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") + QByteArray("\r\nContent-Length: ")
                         + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        }
    });
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 10440)) {
        std::printf("gallery: the update server's port is taken, update download scenes skipped\n");
        return;
    }

    {
        // Just made: the listings are being read, the exit button already stands.
        VersionDownloadDialog reading;
        reading.show();
        g.save(&reading, QStringLiteral("versiondownload_reading"));
    }
    VersionDownloadDialog d;
    d.waitForListings();
    d.show();
    g.save(&d, QStringLiteral("versiondownload"));
    d.slotToNextPage(2);
    g.save(&d, QStringLiteral("versiondownload_page2"));
    d.slotToLastPage(2);

    const int x = d.panelPlace().x(), y = d.panelPlace().y();
    // The download's question, busy note and outcomes, in the texts the dialog gives them, over
    // the page the chosen package disables until the outcome is confirmed.
    d.setEnable(false);
    d.exitButton->setEnabled(false);
    const struct {
        int type;
        int row;
        const char* name;
    } panels[] = {
        {2, 816, "versiondownload_question"},
        {0, 817, "versiondownload_busy"},
        {1, 818, "versiondownload_success"},
        {1, 819, "versiondownload_failed"},
        {1, 859, "versiondownload_noroom"},
    };
    for (const auto& p : panels) {
        v_SelectBox box(x, y, &d, p.type);
        box.setText(gaLanStr[p.row][gLan]);
        box.QDialog::show();
        g.save(&d, QString::fromLatin1(p.name));
        box.hide();
    }
    d.setEnable(true);
    d.exitButton->setEnabled(true);
    d.hide();
}
