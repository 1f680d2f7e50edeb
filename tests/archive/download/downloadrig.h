#pragma once
// Test rig of the update package download: a private network (the update server's fixed
// address 127.0.0.1:10440 is then ours alone), a system root whose /root/bin-ZAV is the test's
// program folder, the screen at 1920x1080, stand-in update servers (an in-process one that serves
// captured listings, Debian's nginx with autoindex, a python3 one that cuts its bodies short) and
// an answerer for the dialog's message panels.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include <gtest/gtest.h>

class QTcpServer;
class VersionDownloadDialog;
class v_SelectBox;
class QTimer;

namespace dltest {

QString fixturePath(const QString& name);
QByteArray fixture(const QString& name);

// An update server in the test process, serving fixed replies by request path. It serves from a
// thread of its own, so that what it costs to send (megabytes of a hostile listing) is never
// counted against the GUI thread the tests watch.
class FixtureServer {
public:
    FixtureServer();
    ~FixtureServer();
    bool listen();
    void set(const QString& path, const QByteArray& body, int status = 200);
    void setSilent(bool silent);              // accept connections, never answer
    void addSilentPath(const QString& path);  // requests of this path are never answered
    QStringList requested() const;            // request paths, in order
    void clearRequested();

private:
    mutable QMutex mutex_;
    QHash<QString, QPair<int, QByteArray>> replies_;
    bool silent_ = false;
    QStringList silentPaths_;
    QStringList requested_;
    QThread thread_;
    QObject* home_ = nullptr;        // lives in thread_
    QTcpServer* server_ = nullptr;   // created, served and deleted in thread_
};

// Debian's nginx with autoindex on 127.0.0.1:10440, its files under root()/monitor/.
class Nginx {
public:
    Nginx();
    ~Nginx();
    QString root() const { return dir_.path() + QStringLiteral("/www"); }
    void put(const QString& relPath, const QByteArray& content);  // under www/monitor/
    bool start();
    void stop();

private:
    // Dies with the test: a crashed test leaves no server behind.
    class Child : public QProcess {
    protected:
        void setupChildProcess() override;
    };
    QTemporaryDir dir_;
    Child proc_;
};

// Answers the dialog's panels: the question with YES (answer 1) or NO, the result with Confirm;
// records every panel's text once it was shown.
class PanelAnswerer : public QObject {
public:
    PanelAnswerer(VersionDownloadDialog* dialog, int questionAnswer = 1);
    QStringList texts;
    int busySeen = 0;
    bool busyWhileDownloading = false;

private:
    void poll();
    QPointer<VersionDownloadDialog> dlg_;
    int answer_;
    QTimer* timer_;
    QList<QPointer<v_SelectBox>> seen_;
};

// The fixture: private network, system root, screen size, waits at their defaults.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString programFolder() const;
    QString backupFolder() const;  // the system root's /root
    QStringList newupdateFiles() const;
    QStringList backups() const;
    // Clicks package `name` of the dialog and lets its panels be answered.
    void choose(VersionDownloadDialog& d, const QString& name);

    QTemporaryDir sysroot_;
    QByteArray savedSysroot_;
    int savedW_ = 0, savedH_ = 0;
};

} // namespace dltest

// Skips the test when the process cannot have a network of its own.
#define DL_NEED_NETWORK()                                                   \
    do {                                                                    \
        QString why_;                                                       \
        if (!mmtest::enterPrivateNetwork(&why_))                            \
            GTEST_SKIP() << "no private network namespace: " << why_.toStdString(); \
    } while (0)
