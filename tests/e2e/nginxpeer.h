/*
 * Runs a throwaway web server for a test from a temporary folder. Construction lays out the folder
 * tree and the configuration, which start() needs; put() adds files below the web root, and
 * start() launches the server and reports whether it answers. Destruction stops the process before
 * the folder is removed.
 */
#pragma once
// Debian's nginx serving update packages to the appliance in the test's own network namespace.
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <sys/prctl.h>

// Debian's nginx with autoindex on 127.0.0.1:10440, its files under www/monitor/.
namespace nginxpeer {

class Nginx {
public:
    Nginx()
    {
        QDir().mkpath(dir_.path() + QStringLiteral("/www/monitor"));
        QDir().mkpath(dir_.path() + QStringLiteral("/tmp"));
        // "daemon off" keeps nginx in the foreground, so proc_ stays the master process that the
        // destructor terminates. The single arg() fills every %1.
        mmtest::writeFile(dir_.path() + QStringLiteral("/nginx.conf"),
                          QStringLiteral("daemon off; user root; pid %1/nginx.pid; error_log stderr;\n"
                                         "events {}\n"
                                         "http { access_log off; client_body_temp_path %1/tmp/b; proxy_temp_path %1/tmp/p;\n"
                                         "  fastcgi_temp_path %1/tmp/f; uwsgi_temp_path %1/tmp/u; scgi_temp_path %1/tmp/s;\n"
                                         "  server { listen 127.0.0.1:10440; root %1/www; autoindex on; } }\n")
                              .arg(dir_.path())
                              .toUtf8());
    }
    ~Nginx()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(3000))
                proc_.kill();
            proc_.waitForFinished(3000);
        }
    }
    // Nginx looks files up per request, so this works before or after start(); "a.zip" is served
    // as /monitor/a.zip.
    QString put(const QString& name, const QByteArray& bytes)
    {
        return mmtest::writeFile(dir_.path() + QStringLiteral("/www/monitor/") + name, bytes);
    }
    bool start()
    {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("nginx"), {QStringLiteral("-c"), dir_.path() + QStringLiteral("/nginx.conf"),
                                              QStringLiteral("-e"), QStringLiteral("stderr")});
        // A spawned process may not be listening yet, so the port is probed until it accepts.
        return proc_.waitForStarted(5000) && mmtest::waitUntil([] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), 10440);
            return probe.waitForConnected(100);
        }, 5000);
    }

private:
    class Child : public QProcess {
    protected:
        // Runs in the forked child before exec, and the setting survives the exec.
        void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }  // dies with the test
    };
    QTemporaryDir dir_;
    Child proc_;
};

} // namespace nginxpeer
