#include "archive/versiondownloaddialog.h"
#include "core/changejournal.h"
#include "platform/sys/workthreads.h"

#include "archive/updatefolders.h"
#include "archive/httpbodydecoder.h"

#include "core/besideeventloop.h"
#include "core/globals.h"
#include "core/publictools.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/syspath.h"
#include "widgets/ccomp_dialogframe.h"
#include "widgets/colorbutton.h"
#include "widgets/uifont.h"
#include "widgets/warnbox.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <QTransform>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

int VersionDownloadDialog::listingWaitMs = 1000;
int VersionDownloadDialog::downloadWaitMs = 30000;
int VersionDownloadDialog::transferTimeoutMs = 3000;
qint64 VersionDownloadDialog::maxPackageBytes = qint64(1) << 30;
qint64 VersionDownloadDialog::diskReserveBytes = qint64(256) << 20;
const char* const VersionDownloadDialog::kBackupPartName = ".bin-ZAV-backup.part";
const char* const VersionDownloadDialog::kBackupCopiesName = ".bin-ZAV-backup.db";
int VersionDownloadDialog::databaseBusyMs = 10000;
int VersionDownloadDialog::backupStillMs = 60000;

using updatefolders::backupFolder;
using updatefolders::onOneDisk;
using updatefolders::programFolder;

namespace {

// The texts of the result panel.
const int kDownloadedRow = 818;
const int kFailedRow = 819;
const int kNoRoomForBackupRow = 859;
const int kBackupFailedRow = 976;
const int kBackingUpRow = 983;

const int kServerPort = 10440;
const int kAreaTop = 90;  // where the column area starts in the dialog

// A name from a listing as one segment of a URL path: whatever it holds ("?", "#", "/", spaces)
// stays part of the name.
QString urlSegment(const QString& name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

// One GET from the update server, read by our own code beside the GUI thread's event loop: the
// response's body goes to the sink (or, without one, into `body`) as it arrives. `finished` is
// called once: when the response is whole or failed, or when the wait has passed.
class VersionDownloadDialog::Fetch : public QObject {
public:
    Fetch(const QUrl& url, HttpBodyDecoder::Sink sink, int waitMs, int idleMs, QObject* parent)
        : QObject(parent)
        , response(sink ? std::move(sink) : HttpBodyDecoder::Sink([this](const char* p, qint64 n) {
              body.append(p, int(n));
              return true;
          }))
        , url_(url)
        , idleMs_(idleMs)
    {
        wait_.setSingleShot(true);
        idle_.setSingleShot(true);
        connect(&socket_, &QTcpSocket::connected, this, [this] {
            idle_.start(idleMs_);
            QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
            if (target.isEmpty())
                target = "/";
            if (url_.hasQuery())
                target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
            const QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1()
                + (url_.port() > 0 ? ':' + QByteArray::number(url_.port()) : QByteArray());
            socket_.write("GET " + target + " HTTP/1.1\r\nHost: " + host
                          + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
        });
        connect(&socket_, &QTcpSocket::readyRead, this, [this] {
            idle_.start(idleMs_);
            response.feed(socket_.readAll());
            settle();
        });
        connect(&socket_, &QTcpSocket::disconnected, this, [this] {
            response.feed(socket_.readAll());
            response.end();
            settle();
        });
        connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError)
                return;  // the end of the connection, judged when it is disconnected
            response.feed(socket_.readAll());
            response.fail(socket_.errorString());
            settle();
        });
        connect(&idle_, &QTimer::timeout, this, [this] {
            response.fail(QStringLiteral("no data for %1 ms").arg(idleMs_));
            settle();
        });
        connect(&wait_, &QTimer::timeout, this, [this] {
            timedOut = true;
            end();
        });
        wait_.start(waitMs);
    }

    // Connects (a URL that is not http fails at once, from the event loop).
    void start()
    {
        if (url_.scheme() != QLatin1String("http") || url_.host().isEmpty()) {
            QTimer::singleShot(0, this, [this] {
                response.fail(QStringLiteral("not an http URL"));
                settle();
            });
            return;
        }
        idle_.start(idleMs_);
        socket_.connectToHost(url_.host(), quint16(url_.port(80)));
    }

    HttpBodyDecoder response;
    QByteArray body;
    bool timedOut = false;
    std::function<void()> finished;

private:
    void settle()
    {
        if (response.finished())
            end();
    }
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        wait_.stop();
        idle_.stop();
        socket_.disconnect(this);
        socket_.abort();
        if (finished)
            finished();
    }

    QUrl url_;
    int idleMs_;
    QTcpSocket socket_;
    QTimer wait_, idle_;
    bool ended_ = false;
};

// The columns of packages, their titles and the separators between them.
class VersionColumnsWidget : public QWidget {
public:
    VersionColumnsWidget(VersionDownloadDialog* dialog, QWidget* parent) : QWidget(parent), dlg(dialog) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int W = dlg->width(), H = dlg->height();
        const int columns = dlg->packageLists.size();
        if (gpPixmapLine && !gpPixmapLine->isNull()) {
            const QPixmap turned = gpPixmapLine->transformed(QTransform().rotate(90));
            for (int i = 1; i < columns; ++i)
                p.drawPixmap(QRect(W / 3 * i, 170 - kAreaTop, 10, H - 260), turned);
        }
        p.setFont(uiFont(32));
        p.setPen(QColor(255, 255, 0));
        for (int k = 0; k < dlg->columnTitles.size(); ++k)
            p.drawText(QRect(W / 6 - 100 + (W / 3) * k, 100 - kAreaTop, 200, 50), Qt::AlignCenter,
                       dlg->columnTitles.at(k));
    }

private:
    VersionDownloadDialog* dlg;
};

// ---------------------------------------------------------------------------------- v_SelectBox

v_SelectBox::v_SelectBox(int x, int y, QWidget* parent, int boxType)
    : QDialog(parent), posX(x), posY(y), type(boxType)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    applyGeometry();
    const int W = width(), H = height();
    const bool large = gShowW > 1024;
    if (type == 2) {
        okButton = new ColorButton(gaLanStr[122][gLan], this, 3);
        noButton = new ColorButton(gaLanStr[123][gLan], this, 3);
        if (large) {
            okButton->setGeometry(100, H - 150, 220, 100);
            noButton->setGeometry(W - 320, H - 150, 220, 100);
        } else {
            okButton->setGeometry(30, 105, 140, 60);
            noButton->setGeometry(240, 105, 140, 60);
        }
        connect(noButton, &QPushButton::clicked, this, &QDialog::reject);
    } else if (type == 1) {
        okButton = new ColorButton(gaLanStr[121][gLan], this, 3);
        if (large)
            okButton->setGeometry((W - 220) / 2, H - 150, 220, 100);
        else
            okButton->setGeometry(140, 105, 140, 60);
    }
    if (okButton)
        connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void v_SelectBox::setText(const QString& message)
{
    text = message;
    update();
}

QSize v_SelectBox::panelSize()
{
    return gShowW > 1024 ? QSize(750, 370) : QSize(420, 180);
}

void v_SelectBox::applyGeometry()
{
    setGeometry(QRect(QPoint(posX, posY), panelSize()));
}

void v_SelectBox::showEvent(QShowEvent* e)
{
    applyGeometry();
    raise();
    QDialog::showEvent(e);
}

void v_SelectBox::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
}

void v_SelectBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width(), H = height();
    if (gpPixmapBG && !gpPixmapBG->isNull())
        p.drawPixmap(rect(), *gpPixmapBG);
    else
        p.fillRect(rect(), QColor(30, 40, 60));
    p.setPen(kBoxMessageColour);
    p.setFont(uiFont(gShowW > 1024 ? 40 : 20));
    const QRect band = type == 0 ? rect() : QRect(0, 0, W, H / 2);
    p.drawText(band, Qt::AlignCenter, text);
    p.setPen(QPen(Qt::white, 5));
    p.drawRect(0, 0, W - 2, H - 2);
}

// ------------------------------------------------------------------------ VersionDownloadDialog

QString VersionDownloadDialog::listingBaseUrl()
{
    QString address = QStringLiteral("127.0.0.1");
    QFile f(QStringLiteral("./cnt_net/config.json"));
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
        const QString value = obj.value(QStringLiteral("update_server")).toString().trimmed();
        QHostAddress host;
        if (!value.isEmpty() && host.setAddress(value)) {
            address = host.protocol() == QAbstractSocket::IPv6Protocol
                          ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                          : host.toString();
        }
    }
    return QStringLiteral("http://%1:%2/monitor/").arg(address).arg(kServerPort);
}

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent) : QDialog(parent)
{
    parsePool_.setMaxThreadCount(1);
    reachable = true;
    currentUrl = listingBaseUrl();

    if (gShowW > 1024)
        setGeometry(gShowW / 2 - 640, gShowH / 2 - 480, 1280, 960);
    else
        setGeometry(gShowW / 2 - 350, gShowH / 2 - 250, 700, 500);
    const int W = width();

    // Also the way out while the listings are being read.
    exitButton = new ColorButton(gaLanStr[803][gLan], this, 3);
    exitButton->setGeometry(W - 155, 5, 150, 50);
    connect(exitButton, &QPushButton::clicked, this, &VersionDownloadDialog::acceptDialog);
    buildArea();

    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    CComp_DialogFrame::setDefaultWgt(this, QString());

    getNodeInfos(listingBaseUrl());
}

VersionDownloadDialog::~VersionDownloadDialog()
{
    // A listing being parsed is waited for; the one being read goes with the dialog.
    parsePool_.waitForDone();
}

bool VersionDownloadDialog::waitForListings(int timeoutMs)
{
    if (!crawling_)
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(this, &VersionDownloadDialog::listingsRead, &loop, &QEventLoop::quit);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    loop.exec();
    return !crawling_;
}

void VersionDownloadDialog::buildArea()
{
    const int W = width(), H = height();
    scrollArea = new QScrollArea(this);
    scrollArea->setGeometry(0, kAreaTop, W, H - kAreaTop);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"
                                             "QWidget#qt_scrollarea_viewport{background:transparent;}"));
    scrollArea->viewport()->setAutoFillBackground(false);
    columnsWidget = new VersionColumnsWidget(this, scrollArea);
    columnsWidget->setAutoFillBackground(false);
    columnsWidget->resize((W / 3) * 3, H - kAreaTop - scrollArea->horizontalScrollBar()->sizeHint().height());
    scrollArea->setWidget(columnsWidget);
    // The columns lie on the dialog's background (setWidget makes the widget fill its own).
    columnsWidget->setAutoFillBackground(false);
    previousButtons = new QButtonGroup(this);
    nextButtons = new QButtonGroup(this);
    connect(previousButtons, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToLastPage);
    connect(nextButtons, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToNextPage);
}

void VersionDownloadDialog::buildColumns()
{
    const int W = width(), H = height();
    const int columns = packageLists.size();
    columnTitles = QVector<QString>::fromList(listTitles);
    columnsWidget->resize((W / 3) * qMax(3, columns), columnsWidget->height());
    for (int k = 0; k < columns; ++k) {
        // A package's button is made when its page is first shown: a listing of hundreds of packages
        // costs the GUI thread one page of buttons, not hundreds.
        packageGroups.append(new QButtonGroup(this));
        pageCounts.append((packageLists.at(k).names.size() + buttonsPerPage() - 1) / buttonsPerPage());
        currentPages.append(0);
        show(k);

        auto* prev = new ColorButton(gaLanStr[814][gLan], columnsWidget, 3);
        auto* next = new ColorButton(gaLanStr[815][gLan], columnsWidget, 3);
        prev->setGeometry(W / 12 - 50 + (W / 3) * k, H - 100 - kAreaTop, 100, 50);
        next->setGeometry(W / 4 - 50 + (W / 3) * k, H - 100 - kAreaTop, 100, 50);
        previousButtons->addButton(prev, k);
        nextButtons->addButton(next, k);
        // Made after the area was shown: shown here.
        prev->show();
        next->show();
    }
    columnsWidget->update();
}

void VersionDownloadDialog::acceptDialog()
{
    accept();
}

void VersionDownloadDialog::show(int column)
{
    if (column < 0 || column >= packageGroups.size())
        return;
    QButtonGroup* group = packageGroups.at(column);
    const QStringList& names = packageLists.at(column).names;
    const int n = names.size();
    const int first = buttonsPerPage() * currentPages.at(column);
    for (int k = 0; k < buttonsPerPage() && first + k < n; ++k) {
        QAbstractButton* b = group->button(first + k);
        if (!b) {
            const QString name = names.at(first + k);
            b = new ColorButton(name, columnsWidget, 3);
            b->setEnabled(packagesEnabled);
            group->addButton(b, first + k);
            connect(b, &QPushButton::clicked, this, [this, name] { choosePackage(name); });
        }
        b->setGeometry(packageSlot(column, k).translated(0, -kAreaTop));
        b->show();
    }
}

int VersionDownloadDialog::buttonsPerPage()
{
    return gShowW > 1024 ? kButtonsPerPage : 4;
}

QRect VersionDownloadDialog::packageSlot(int column, int k) const
{
    const int W = width();
    // On the small dialog the slots follow the column's title (100..150) 56 px apart, the last
    // ending 10 px above the paging buttons (H - 100).
    const int top = gShowW > 1024 ? 180 + 80 * k : 160 + 56 * k;
    return QRect(W / 6 - 100 + (W / 3) * column, top, 200, 50);
}

QPoint VersionDownloadDialog::panelPlace() const
{
    if (gShowW > 1024)
        return QPoint(width() / 2 - 375, height() / 2 - 185);
    const QSize panel = v_SelectBox::panelSize();
    return QPoint((width() - panel.width()) / 2, (height() - panel.height()) / 2);
}

void VersionDownloadDialog::vhide(int column)
{
    if (column < 0 || column >= packageGroups.size())
        return;
    const int first = buttonsPerPage() * currentPages.at(column);
    for (int k = 0; k < buttonsPerPage(); ++k)
        if (QAbstractButton* b = packageGroups.at(column)->button(first + k))
            b->hide();
}

void VersionDownloadDialog::slotToLastPage(int id)
{
    if (id < 0 || id >= packageGroups.size())
        return;
    vhide(id);
    if (currentPages[id] != 0)
        --currentPages[id];
    show(id);
}

void VersionDownloadDialog::slotToNextPage(int id)
{
    if (id < 0 || id >= packageGroups.size())
        return;
    vhide(id);
    if (currentPages[id] + 1 < pageCounts[id])
        ++currentPages[id];
    show(id);
}

void VersionDownloadDialog::setEnable(bool enable)
{
    packagesEnabled = enable;
    for (QButtonGroup* g : qAsConst(packageGroups))
        for (QAbstractButton* b : g->buttons())
            b->setEnabled(enable);
}

QList<v_SelectBox*> VersionDownloadDialog::panels() const
{
    return findChildren<v_SelectBox*>(QString(), Qt::FindDirectChildrenOnly);
}

// ----------------------------------------------------------------------------------- the crawl

void VersionDownloadDialog::getNodeInfos(const QString& url)
{
    toVisit_.prepend(Visit{url, false, 0, QString()});
    crawling_ = true;
    if (!stepQueued_) {
        stepQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { readNext(); }, Qt::QueuedConnection);
    }
}

void VersionDownloadDialog::readNext()
{
    stepQueued_ = false;
    if (fetch_ || parsing_)
        return;
    while (!toVisit_.isEmpty()) {
        const Visit visit = toVisit_.takeFirst();
        if (!visit.v17 && !visit.title.isEmpty() && visit.depth > 0)
            typeNames.append(visit.title);
        // A "V17" folder lies below the listing read last (as the crawl has always resolved it).
        const QString url = visit.v17 ? currentUrl + QStringLiteral("V17/") : visit.url;
        // A listing that names itself again (a folder holding a folder of its own name) would be
        // read over and over: every URL is read once per crawl.
        if (visitedUrls.contains(url))
            continue;
        if (listingsRead_ >= kMaxListings) {
            qWarning().noquote() << QStringLiteral("update listings: %1 read, %2 more not read").arg(listingsRead_).arg(toVisit_.size() + 1);
            toVisit_.clear();
            break;
        }
        visitedUrls.insert(url);
        ++listingsRead_;
        fetch_ = new Fetch(QUrl(url), nullptr, listingWaitMs, transferTimeoutMs, this);
        fetch_->response.setMaxBodyBytes(kMaxListingBytes);
        fetch_->finished = [this, visit, url] {
            Fetch* done = fetch_;
            fetch_ = nullptr;
            done->deleteLater();
            listingArrived(visit, url, done);
        };
        fetch_->start();
        return;
    }
    finishCrawl();
}

void VersionDownloadDialog::listingArrived(const Visit& visit, const QString& url, Fetch* done)
{
    const auto next = [this] {
        if (!stepQueued_) {
            stepQueued_ = true;
            QMetaObject::invokeMethod(this, [this] { readNext(); }, Qt::QueuedConnection);
        }
    };
    if (done->timedOut) {
        reachable = false;
        qInfo() << "error";
        next();
        return;
    }
    if (done->response.failed()) {
        // The server answered, but not with a listing this crawl takes.
        if (done->response.status() == 200)
            reachable = true;
        qInfo().noquote() << "update listing" << url << "gives nothing:" << done->response.error();
        next();
        return;
    }
    reachable = true;
    currentUrl = url;
    parsing_ = new QFutureWatcher<ListingEntries>(this);
    connect(parsing_, &QFutureWatcher<ListingEntries>::finished, this, [this, visit, next] {
        const ListingEntries entries = parsing_->result();
        parsing_->deleteLater();
        parsing_ = nullptr;
        takeEntries(visit, entries);
        next();
    });
    parsing_->setFuture(parsePool_.run([body = done->body] { return VersionDownloadDialog::readListing(body); }));
}

void VersionDownloadDialog::finishCrawl()
{
    crawling_ = false;
    buildColumns();
    update();
    emit listingsRead();
    // Shown while it read: a server that stayed silent gets the page's warning instead.
    if (!reachable && isVisible())
        done(kUnreachable);
}

bool VersionDownloadDialog::analysisdata(const QString& body)
{
    const ListingEntries entries = readListing(body.toLatin1());
    if (!entries.wellFormed) {
        qDebug().noquote() << "Error: " + entries.error;
        return false;
    }
    takeEntries(Visit{currentUrl, false, 0, crawlTitle}, entries);
    if (!toVisit_.isEmpty() && !crawling_) {
        crawling_ = true;
        QMetaObject::invokeMethod(this, [this] { readNext(); }, Qt::QueuedConnection);
    }
    return true;
}

void VersionDownloadDialog::parseTrxMembers(const QDomElement& root)
{
    takeEntries(Visit{currentUrl, false, 0, crawlTitle}, listingEntries(root));
}

void VersionDownloadDialog::takeEntries(const Visit& visit, const ListingEntries& entries)
{
    if (!entries.wellFormed) {
        qInfo().noquote() << "update listing" << currentUrl << "gives nothing:" << entries.error;
        return;
    }
    QList<Visit> below;
    for (const ListingEntries::Body& body : entries.bodies) {
        if (!body.packages.isEmpty()) {
            stu_packageInfos found;
            for (const QString& name : body.packages) {
                found.names.append(name);
                found.urls.append(currentUrl + urlSegment(name));
            }
            packageLists.append(found);
            listTitles.append(visit.title);
            continue;
        }
        if (body.folders.isEmpty())
            continue;
        // The layout has type folders below the base and V17 folders below those: nothing deeper
        // is looked into, however the server nests its folders.
        if (visit.depth >= kMaxDepth) {
            qInfo().noquote() << "update listing" << currentUrl << ": its" << body.folders.size()
                              << "folder(s) lie deeper than the layout and are not read";
            continue;
        }
        for (const QString& folder : body.folders) {
            if (folder == QLatin1String("V17"))
                below.append(Visit{QString(), true, visit.depth + 1, visit.title});
            else
                below.append(Visit{listingBaseUrl() + urlSegment(folder) + QLatin1Char('/'), false, visit.depth + 1, folder});
        }
    }
    // Each folder is read, with what it leads to, before the next one of this listing.
    for (int i = below.size() - 1; i >= 0; --i)
        toVisit_.prepend(below.at(i));
}

// -------------------------------------------------------------------------------- the download

void VersionDownloadDialog::choosePackage(const QString& name)
{
    const int x = panelPlace().x(), y = panelPlace().y();
    setEnable(false);
    exitButton->setEnabled(false);

    auto* question = new v_SelectBox(x, y, this, 2);
    question->setText(gaLanStr[816][gLan]);
    if (question->exec() != 1) {
        setEnable(true);
        exitButton->setEnabled(true);
        return;
    }
    auto* busy = new v_SelectBox(x, y, this, 0);
    busy->setText(gaLanStr[817][gLan]);
    busy->QDialog::show();
    // The backup after the download takes as long as the machine lets it: the panel says what runs.
    const QMetaObject::Connection backupShown =
        connect(this, &VersionDownloadDialog::backingUp, busy, [busy] { busy->setText(gaLanStr[kBackingUpRow][gLan]); });

    downloadPackage(name);
    disconnect(backupShown);

    auto* result = new v_SelectBox(x, y, this, 1);
    busy->close();
    result->setText(gaLanStr[resultRow_][gLan]);
    if (result->exec() == 1) {
        setEnable(true);
        exitButton->setEnabled(true);
    }
}

bool VersionDownloadDialog::downloadPackage(const QString& name)
{
    resultRow_ = kFailedRow;
    QString url;
    for (const stu_packageInfos& list : qAsConst(packageLists)) {
        const int i = list.names.indexOf(name);
        if (i >= 0) {
            url = list.urls.at(i);
            break;
        }
    }
    const QString stored = updateFileName(name);
    if (url.isEmpty() || stored.isEmpty()) {
        qInfo().noquote() << "update package:" << name << "is not a package of the listings";
        return false;
    }
    const QString folder = programFolder();
    const QString target = folder + QLatin1Char('/') + stored;

    // The package takes its place only after a backup of the program folder, which needs room of
    // its own beside the earlier backup: without it, the package is not fetched at all.
    BackupNotes notes;
    qint64 backupBound = -1;
    qint64 room = 0;
    bool fits = false;
    runBesideEventLoopOnOwnThread([&] {
        removeCutBackup(notes);
        backupBound = backupBytesBound(folder);
        fits = backupFits(backupBound, notes);
        // Never more than the bound, and never so much that the disk the program, its databases
        // and pictures live on runs full: the backup made after it needs its room too.
        room = QStorageInfo(folder).bytesAvailable() - diskReserveBytes;
        if (onOneDisk(folder, backupFolder()))
            room -= backupBound;
        return true;
    });
    notes.tell();
    if (!fits) {
        resultRow_ = kNoRoomForBackupRow;
        return false;
    }

    const qint64 limit = qMax<qint64>(0, qMin(maxPackageBytes, room));

    // The transfer, the package's bytes on the disk and the backup run on a thread of their own:
    // a write to the disk may wait for seconds, and the GUI thread runs the inspection cycle.
    runBesideEventLoopOnOwnThread([&] {
        const QString partName = fetchPackage(url, folder, limit, notes);
        if (partName.isEmpty())
            return false;
        const auto discard = [&] {
            QFile::remove(partName);
            return true;
        };
        // The package on disk before it takes the name.
        if (!syncPath(partName)) {
            notes.warn() << "update package: flushing" << partName << "failed";
            return discard();
        }
        QFile::setPermissions(partName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QMetaObject::invokeMethod(this, [this] { emit backingUp(); }, Qt::QueuedConnection);
        // Without a whole backup the package does not take its place: the updater would install
        // it at the next start with no way back, while the operator is told the download failed.
        const Backup backup = backUpFolder(notes);
        if (backup != Backup::Made) {
            // The package came whole: what failed is the backup, and the operator is told that.
            resultRow_ = backup == Backup::NoRoom ? kNoRoomForBackupRow : kBackupFailedRow;
            return discard();
        }
        // The package takes its name as the earlier ones go, in one switch: a refused rename or
        // a power cut never leaves the folder without a package.
        ChangeJournal change(QStringLiteral("update"), stored);
        QString why;
        const QString aside = folder + QStringLiteral("/.download-old");
        if (!change.stage({aside}, &why) || !switchInPackage(change, partName, target, aside, &why)) {
            notes.info() << "update package:" << target << "not placed:" << why;
            return discard();
        }
        resultRow_ = kDownloadedRow;
        return true;
    });
    notes.tell();
    return resultRow_ == kDownloadedRow;
}

// The package's body, as it arrives, into a temporary file beside the package's place, on the
// calling thread (never the GUI thread: it runs an event loop of its own for the transfer). The
// file's name once every byte came and is written, closed while it still has its name (the last
// close of a removed file would give its blocks back on the calling thread); empty, with no file
// left, when the transfer or a write failed.
QString VersionDownloadDialog::fetchPackage(const QString& url, const QString& folder, qint64 limit, BackupNotes& notes)
{
    QEventLoop loop;  // before the socket: the thread's event dispatcher
    QTemporaryFile part(folder + QStringLiteral("/.download-XXXXXX"));
    if (!part.open()) {
        notes.info() << "path error";
        return {};
    }
    // The transfer is read here, not by Qt's network access manager: that one reports a chunked
    // body the server cut short as a finished download, and a cut package must never take the
    // package's place. A body whose end the server does not mark is a failure for the same reason.
    bool writeFailed = false;
    Fetch fetch(QUrl(url), [&](const char* data, qint64 size) {
        if (part.write(data, size) == size)
            return true;
        writeFailed = true;
        notes.warn() << "update package: writing" << part.fileName() << "failed:" << part.errorString();
        return false;
    }, downloadWaitMs, transferTimeoutMs, nullptr);
    fetch.response.requireProvableEnd(true);
    fetch.response.setMaxBodyBytes(limit);
    fetch.finished = [&loop] { loop.quit(); };
    fetch.start();
    loop.exec();

    const QString partName = part.fileName();
    const bool flushed = part.flush();
    part.setAutoRemove(false);
    part.close();
    bool fetched = false;
    if (fetch.timedOut)
        notes.info() << "error";
    else if (fetch.response.failed() && !writeFailed)
        notes.info() << "update package: download of" << url << "failed:" << fetch.response.error();
    else if (!fetch.response.failed() && !flushed)
        notes.warn() << "update package: flushing" << partName << "failed";
    else
        fetched = !fetch.response.failed();
    if (fetched)
        return partName;
    QFile::remove(partName);
    return {};
}

// ----------------------------------------------------------------------------------- painting

void VersionDownloadDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width();
    if (gpPixmapBG && !gpPixmapBG->isNull())
        p.drawPixmap(rect(), *gpPixmapBG);
    else
        p.fillRect(rect(), QColor(30, 40, 60));
    if (gpPixmapTitle && !gpPixmapTitle->isNull())
        p.drawPixmap(QRect(0, 0, W, 60), *gpPixmapTitle);
    p.setPen(QColor(0, 255, 255));
    p.setFont(uiFont(32));
    p.drawText(QRect(0, 0, W, 60), Qt::AlignCenter, gaLanStr[813][gLan]);
    if (crawling_) {
        p.setPen(QColor(255, 255, 0));
        p.drawText(QRect(0, 60, W, height() - 60), Qt::AlignCenter, gaLanStr[858][gLan]);
    }
}

// ------------------------------------------------------------------- the version page's button

void runVersionDialog(QWidget* mainWindow, VersionDownloadDialog*& store, QWidget* versionButton, WarnBox* warnBox)
{
    versionButton->setEnabled(false);
    store = new VersionDownloadDialog(mainWindow);
    // Shown at once: while the listings are read its exit button leaves, and it closes itself when
    // the server stays silent.
    const int result = store->crawling() || store->reachable ? store->exec() : VersionDownloadDialog::kUnreachable;
    if (result == 1) {
        delete store;
        store = nullptr;
        versionButton->setEnabled(true);
        return;
    }
    if (store->reachable)
        return;
    // It goes at once rather than living on with the main window.
    delete store;
    store = nullptr;
    std::unique_ptr<WarnBox> own;
    if (!warnBox) {
        own = std::make_unique<WarnBox>(mainWindow);
        warnBox = own.get();
    }
    warnBox->setText(gaLanStr[820][gLan]);
    if (warnBox->exec() == 1)
        versionButton->setEnabled(true);
}
