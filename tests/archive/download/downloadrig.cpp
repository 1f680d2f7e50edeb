#include "downloadrig.h"

#include "archive/versiondownloaddialog.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "platform/sys/commandrunner.h"
#include "support/appliance.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace dltest {

QString fixturePath(const QString& name)
{
    return QStringLiteral(MM_DOWNLOAD_FIXTURES "/") + name;
}

// A file that cannot be opened is recorded as a non-fatal failure and gives empty bytes, so the
// test runs on.
QByteArray fixture(const QString& name)
{
    QFile f(fixturePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// --------------------------------------------------------------------------- FixtureServer

FixtureServer::FixtureServer() : home_(new QObject)
{
    // Calls invoked on home_ now run in thread_, which is how the server gets created and deleted
    // there.
    home_->moveToThread(&thread_);
    thread_.start();
}

FixtureServer::~FixtureServer()
{
    // The server goes first, while its thread still handles events: after quit() this blocking
    // call would never return. Without a listen() the pointer is null and the delete does nothing.
    // home_ goes last, once no thread runs it.
    QMetaObject::invokeMethod(home_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete home_;
}

bool FixtureServer::listen()
{
    bool listening = false;
    // Blocking keeps the captured local alive until the lambda has written it.
    QMetaObject::invokeMethod(home_, [this, &listening] {
        server_ = new QTcpServer;
        QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // Peeking leaves an incomplete head in the socket, so a request that arrives
                    // in pieces is looked at again from its start at the next readyRead.
                    const QByteArray head = s->peek(8192);
                    if (!head.contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    // "GET /monitor/ HTTP/1.1" gives "/monitor/".
                    const QString path = QString::fromLatin1(head.split(' ').value(1));
                    QMutexLocker lock(&mutex_);
                    // Logged before the silent check, so requested() also names paths that get no
                    // answer.
                    requested_.append(path);
                    if (silent_ || silentPaths_.contains(path))
                        return;
                    const auto it = replies_.constFind(path);
                    const int status = it == replies_.constEnd() ? 404 : it->first;
                    const QByteArray body = it == replies_.constEnd() ? QByteArray("not here") : it->second;
                    // The reply is already copied, so the test's thread need not wait for the lock
                    // while megabytes are sent.
                    lock.unlock();
                    s->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
                             + "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
                             + "\r\nConnection: close\r\n\r\n");
                    s->write(body);
                    // Closes only after the pending bytes are written; the disconnected signal
                    // then frees the socket.
                    s->disconnectFromHost();
                });
            }
        });
        listening = server_->listen(QHostAddress(QStringLiteral("127.0.0.1")), 10440);
    }, Qt::BlockingQueuedConnection);
    return listening;
}

void FixtureServer::set(const QString& path, const QByteArray& body, int status)
{
    QMutexLocker lock(&mutex_);
    // A second set() for a path replaces its earlier reply.
    replies_.insert(path, qMakePair(status, body));
}

void FixtureServer::setSilent(bool silent)
{
    QMutexLocker lock(&mutex_);
    silent_ = silent;
}

void FixtureServer::addSilentPath(const QString& path)
{
    QMutexLocker lock(&mutex_);
    silentPaths_ << path;
}

QStringList FixtureServer::requested() const
{
    QMutexLocker lock(&mutex_);
    return requested_;
}

void FixtureServer::clearRequested()
{
    QMutexLocker lock(&mutex_);
    requested_.clear();
}

// ----------------------------------------------------------------------------------- Nginx

Nginx::Nginx()
{
    QDir().mkpath(root() + QStringLiteral("/monitor"));
    QDir().mkpath(dir_.path() + QStringLiteral("/tmp"));
    const QString t = dir_.path();
    QFile conf(t + QStringLiteral("/nginx.conf"));
    if (conf.open(QIODevice::WriteOnly)) {
        // With "daemon off" nginx stays the direct child of proc_, so stop() signals the server
        // itself.
        conf.write(QStringLiteral(
                       "daemon off; user root; pid %1/nginx.pid; error_log stderr;\n"
                       "events {}\n"
                       "http { access_log off; client_body_temp_path %1/tmp/b; proxy_temp_path %1/tmp/p;\n"
                       "  fastcgi_temp_path %1/tmp/f; uwsgi_temp_path %1/tmp/u; scgi_temp_path %1/tmp/s;\n"
                       "  server { listen 127.0.0.1:10440; root %1/www; autoindex on; } }\n")
                       .arg(t)
                       .toUtf8());
    }
}

Nginx::~Nginx() { stop(); }

// Runs in the child between fork and exec; the death signal setting survives the exec.
void Nginx::Child::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void Nginx::put(const QString& relPath, const QByteArray& content)
{
    const QString path = root() + QStringLiteral("/monitor/") + relPath;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failure here returns from put() only; the calling test continues.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

bool Nginx::start()
{
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(QStringLiteral("nginx"), {QStringLiteral("-c"), dir_.path() + QStringLiteral("/nginx.conf"),
                                          QStringLiteral("-e"), QStringLiteral("stderr")});
    if (!proc_.waitForStarted(5000))
        return false;
    // A started process may not be listening yet, so connections are tried until one succeeds.
    return mmtest::waitUntil([] {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 10440);
        return probe.waitForConnected(100);
    }, 5000);
}

void Nginx::stop()
{
    // Makes a second stop harmless, as when the destructor follows an explicit one.
    if (proc_.state() == QProcess::NotRunning)
        return;
    proc_.terminate();
    if (!proc_.waitForFinished(3000)) {
        proc_.kill();
        proc_.waitForFinished(3000);
    }
}

// --------------------------------------------------------------------------- PanelAnswerer

PanelAnswerer::PanelAnswerer(VersionDownloadDialog* dialog, int questionAnswer)
    : dlg_(dialog), answer_(questionAnswer), timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, &PanelAnswerer::poll);
    timer_->start(10);
}

void PanelAnswerer::poll()
{
    if (!dlg_)
        return;
    for (v_SelectBox* box : dlg_->panels()) {
        // seen_ holds guarded pointers: a deleted panel's entry turns null, so a new panel at the
        // same address is still answered.
        if (!box->isVisible() || seen_.contains(box))
            continue;
        seen_.append(box);
        texts.append(box->text);
        // Type 0 is counted and its text kept, but it gets no click.
        if (box->type == 0) {
            ++busySeen;
            continue;
        }
        // Only type 2 heeds the answer: with answer 0 it gets noButton, while other types still
        // get okButton.
        ColorButton* b = box->type == 2 && answer_ != 1 ? box->noButton : box->okButton;
        // Clicked after poll() has returned, so the panel list does not change under the loop; the
        // click is dropped if the button is deleted first.
        QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    }
}

// --------------------------------------------------------------------------- DownloadTest

void DownloadTest::SetUp()
{
    fillLanguageTable();  // the dialog's texts come from the table, in simplified Chinese (gLan 0)
    // Saved ahead of the assertions, because TearDown runs even when SetUp fails.
    savedW_ = gShowW;
    savedH_ = gShowH;
    gShowW = 1920;
    gShowH = 1080;
    savedSysroot_ = qgetenv("MM_SYSROOT");
    ASSERT_TRUE(sysroot_.isValid());
    // On the appliance the program folder is /root/bin-ZAV and its backups go to /root.
    ASSERT_TRUE(mmtest::linkProgramFolder(sysroot_.path()));
    qputenv("MM_SYSROOT", QFile::encodeName(sysroot_.path()));
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    // These limits are static and outlive a test, so one that shortens a wait, say to 500 ms, does
    // not affect the next. The last two are 1 GiB and 256 MiB.
    VersionDownloadDialog::listingWaitMs = 1000;
    VersionDownloadDialog::downloadWaitMs = 30000;
    VersionDownloadDialog::transferTimeoutMs = 3000;
    VersionDownloadDialog::maxPackageBytes = qint64(1) << 30;
    VersionDownloadDialog::diskReserveBytes = qint64(256) << 20;
}

void DownloadTest::TearDown()
{
    qputenv("MM_SYSROOT", savedSysroot_);
    gShowW = savedW_;
    gShowH = savedH_;
}

QString DownloadTest::programFolder() const { return mmtest::programDir(); }
QString DownloadTest::backupFolder() const { return sysroot_.path() + QStringLiteral("/root"); }

QStringList DownloadTest::newupdateFiles() const
{
    // Folders and hidden entries count too, so a folder named newupdate.tar.gz shows up beside the
    // packages.
    return QDir(programFolder()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QStringList DownloadTest::backups() const
{
    // The trailing dash keeps the program folder's own entry, bin-ZAV, out of the list.
    return QDir(backupFolder()).entryList({QStringLiteral("bin-ZAV-*")}, QDir::Files);
}

void DownloadTest::choose(VersionDownloadDialog& d, const QString& name)
{
    for (QButtonGroup* g : qAsConst(d.packageGroups))
        for (QAbstractButton* b : g->buttons())
            if (b->text() == name) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    // Reached only when no button's text equals the name exactly; nothing has been clicked then.
    ADD_FAILURE() << "no package button " << name.toStdString();
}

} // namespace dltest
