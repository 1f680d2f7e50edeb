#pragma once
// The update package download: a dialog that reads the update server's directory listings once it
// is made, offers every package found as a button (columns of seven per page, one column per
// listing that held packages, titled with the type folder it came from) and, on a confirmed
// choice, downloads the package into the program folder as newupdate.<its extension> for the
// updater that installs it at the next start. Its texts come from the text table in the current
// language; its questions and results appear in its own message panel (v_SelectBox).
//
// The listings come from a server anyone on the plant network may stand in for: the crawl reads
// at most the layout's depth (base, type folder, V17 folder), a bounded number of listings, each
// of bounded size and entries, one at a time and without holding the GUI thread (the transfer
// runs beside its event loop, the parsing in a thread of the dialog's own). The dialog shows, with
// its exit button, while the crawl runs. A package is taken only up to a bound and to the room its
// disk has, and only when its end is provable.
//
// The package's wait runs a local event loop in the GUI thread, so the inspection cycle, timers
// and painting go on meanwhile. What the disk does for it (the room measured, the package flushed,
// the backup of the program folder, the package put in its place, files removed) runs on a thread
// of its own, which the GUI thread never waits for: it serves its events until that thread says
// it is done (core/besideeventloop.h). The databases' copies and tar run at the lowest priority.
//
// The package takes its place only after a whole backup of the program folder: the backup is
// written under a temporary name and renamed over, and only then are the earlier backups removed,
// so a failed or cut backup never costs the earlier one. The backup is made only when it fits on
// its disk with the reserve left (measured from the folder's size before the package is fetched
// and again before the backup); otherwise, or when it fails, the package does not take its place
// and the operator is told so.
#include "platform/sys/workthreads.h"
#include <QDebug>
#include <QDialog>
#include <QPair>
#include <QFutureWatcher>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class ColorButton;
class QButtonGroup;
class QDomElement;
class QScrollArea;
class QWidget;
class WarnBox;

// The packages of one listing.
struct stu_packageInfos {
    QStringList names;  // package file names
    QStringList urls;   // their download URLs, same order
};

// The dialog's message panel: type 0 a busy notice without buttons (show() and close()), type 1
// a result with "Confirm", type 2 a question with "YES" and "NO" (exec() gives 1 for YES and
// Confirm, 0 for NO). A panel inside its parent rather than a window of its own.
class v_SelectBox : public QDialog {
    Q_OBJECT
public:
    v_SelectBox(int x, int y, QWidget* parent, int type);
    void setText(const QString& message);
    // The panel's size: 750 x 370, or 420 x 180 on a screen 1024 wide or less.
    static QSize panelSize();

    ColorButton* okButton = nullptr;
    ColorButton* noButton = nullptr;
    QString text;
    int posX = 0;
    int posY = 0;
    int type = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void applyGeometry();
};

// What a listing offers, as the parser finds it: per "body" element of the document the package
// names and, where there are none, the sub-folders to look into (type folders, whose names hold
// no "V", and folders named "V17"), in listing order.
struct ListingEntries {
    struct Body {
        QStringList packages;
        QStringList folders;
    };
    bool wellFormed = false;
    QString error;          // why it gives nothing: not well-formed, too long
    QList<Body> bodies;
};

// What the download's disk work has to say, kept by its thread and logged by the GUI thread once
// the work is over: that thread, kept off the cores by the cycle while it copies, never holds the
// log's lock.
struct BackupNotes {
    QDebug info();
    QDebug warn();
    // Logs the lines kept (warnings as warnings) and forgets them.
    void tell();
    QList<QPair<bool, QString>> lines;  // (a warning, the text)
};

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    explicit VersionDownloadDialog(QWidget* parent = nullptr);
    ~VersionDownloadDialog() override;

    // Bounds of the crawl: the layout's depth below the base (type folder, then its V17 folder),
    // listings read, and the bytes, lines, "/" (each ends a name), entries (packages and folders),
    // element nesting and attributes of one element of one listing; beyond them a listing gives
    // nothing (logged).
    static constexpr int kMaxDepth = 2;
    static constexpr int kMaxListings = 40;
    static constexpr int kMaxListingBytes = 512 * 1024;
    static constexpr int kMaxListingLines = 1000;
    static constexpr int kMaxListingSlashes = 4000;
    static constexpr int kMaxListingEntries = 1000;
    static constexpr int kMaxListingNesting = 64;
    static constexpr int kMaxListingAttributes = 64;
    // The largest package taken, and the room that stays free on the program folder's disk
    // (the package and the backup never take it).
    static qint64 maxPackageBytes;       // 1 GiB
    static qint64 diskReserveBytes;      // 256 MiB
    // The name a backup has while it is written, in the backup folder (/root): no backup's name.
    static const char* const kBackupPartName;
    // The folder (beside the backups) that holds the databases' copies while the backup is made.
    static const char* const kBackupCopiesName;
    // How long a database's copy waits for a writer of it to end its transaction.
    static int databaseBusyMs;
    // The most the backup of the folder can take on its disk: the size of its files as tar stores
    // them (headers, padding, end), as gzip could at worst grow them. Runs in any thread.
    static qint64 backupBytesBound(const QString& folder);
    // Removes what a backup cut short (a power cut) left under its temporary name. On the
    // backup's thread, as are the rest of the backup's steps.
    static void removeCutBackup(BackupNotes& notes);
    static void removeDatabaseCopies();
    // The result exec() gives when the dialog closed itself because the server stayed silent.
    static constexpr int kUnreachable = 2;

    // The parser of one listing's bytes: as the server sent them (up to the first NUL, as Latin-1
    // text, every "<hr>" removed). Runs in any thread.
    static ListingEntries readListing(const QByteArray& bytes);
    // What the "body" elements of a listing's document offer.
    static ListingEntries listingEntries(const QDomElement& root);

    // The listing base URL: "http://<address>:10440/monitor/", the address being the key
    // "update_server" of ./cnt_net/config.json, 127.0.0.1 when it is absent or not an address.
    static QString listingBaseUrl();
    // The stored name of a package: "newupdate" followed by the package's extension, the run of
    // ".gz", ".tar" and ".rar" that ends its name (V17.5_hangzhou.tar.gz: newupdate.tar.gz); empty
    // for a name without one.
    static QString updateFileName(const QString& packageName);
    // The package a listing token names: the longest start of the token that ends in "." and an
    // extension and starts with "V17" or "v17" (V17.5.tar.gz, not also V17.5.tar); empty when
    // the token names none.
    static QString packageCandidate(const QString& token);

    static constexpr int kButtonsPerPage = 7;
    // The buttons a column's page shows: kButtonsPerPage, and on the small dialog (700 x 500, a
    // screen 1024 wide or less) the 4 that fit between the column's title and its paging buttons.
    static int buttonsPerPage();
    // Where slot k (0 .. buttonsPerPage() - 1) of column c lies in the dialog.
    QRect packageSlot(int column, int k) const;
    // The top-left corner of the download's question, busy and result panels in the dialog: the
    // large panel at (W / 2 - 375, H / 2 - 185), the small one in the small dialog's middle.
    QPoint panelPlace() const;

    bool reachable = true;
    QString currentUrl;
    // Per column, the buttons of the packages whose page was shown (id: the package's index).
    QVector<QButtonGroup*> packageGroups;
    bool packagesEnabled = true;
    QVector<QString> columnTitles;
    QVector<int> currentPages;
    QVector<int> pageCounts;
    QVector<QString> typeNames;
    QList<stu_packageInfos> packageLists;
    QButtonGroup* previousButtons = nullptr;
    QButtonGroup* nextButtons = nullptr;
    ColorButton* exitButton = nullptr;

    // Waits, settable by tests: a listing's reply, the package's reply, the transfer timeout.
    static int listingWaitMs;    // 1000
    static int downloadWaitMs;   // 30000
    static int transferTimeoutMs;  // 3000

    using QDialog::show;
    void show(int column);
    void vhide(int column);
    void setEnable(bool enable);
    // Reads the listing at url and what it leads to (the crawl), beside the event loop.
    void getNodeInfos(const QString& url);
    // The crawl has not ended yet.
    bool crawling() const { return crawling_; }
    // Serves events until the crawl has ended or timeoutMs passed; whether it ended (tests).
    bool waitForListings(int timeoutMs = 10000);
    bool analysisdata(const QString& body);
    void parseTrxMembers(const QDomElement& root);
    bool downloadPackage(const QString& name);
    // What the backup of the program folder came to.
    enum class Backup { Made, NoRoom, Failed };
    // The backup made on a thread of its own while the calling thread serves its events.
    Backup backUpPackage();
    // The backup itself, on the calling thread (the backup's thread).
    static Backup backUpFolder(BackupNotes& notes);
    // The package fetched into a temporary file of `folder` (at most `limit` bytes) on the calling
    // thread, never the GUI thread: the file's name, empty when it did not come whole.
    static QString fetchPackage(const QString& url, const QString& folder, qint64 limit, BackupNotes& notes);
    // Removes the backups in /root but the one named `keep`.
    static void deleteBackupFile(const QString& keep = QString());
    // The text of the last download's result panel (the row of its failure when it failed).
    int resultRow() const { return resultRow_; }

    // The area the columns lie in (scrolled sideways when there are more than three columns).
    QScrollArea* columnArea() const { return scrollArea; }
    // The panels the last package choice opened (question, busy, result), for tests.
    QList<v_SelectBox*> panels() const;

    // How long the backup's archive may go without progress before it is ended and the backup
    // fails (60 s; tests shorten it). Beside the cycle's image work at the lowest priority it takes
    // as long as the machine makes it take, and is not ended for that.
    static int backupStillMs;

signals:
    // The crawl has ended: the columns are built, `reachable` says whether the server answered.
    void listingsRead();
    // The package came whole and the program folder is being backed up (the busy panel says so).
    void backingUp();

public slots:
    virtual void acceptDialog();
    void slotToLastPage(int id);
    void slotToNextPage(int id);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    friend class VersionColumnsWidget;
    class Fetch;
    // A listing to read: its URL (for a "V17" folder resolved when its turn comes), its depth
    // below the base and the type folder it belongs to.
    struct Visit {
        QString url;
        bool v17 = false;
        int depth = 0;
        QString title;
    };
    void choosePackage(const QString& name);
    // Whether a backup of the program folder fits on its disk now with the reserve left (logged
    // when not).
    static bool backupFits(qint64 bound, BackupNotes& notes);
    void buildArea();     // the scrolled area the columns will lie in
    void buildColumns();  // the columns, once the crawl has ended
    void readNext();
    void listingArrived(const Visit& visit, const QString& url, Fetch* done);
    void takeEntries(const Visit& visit, const ListingEntries& entries);
    void finishCrawl();

    QSet<QString> visitedUrls;     // listings read by this crawl
    QString crawlTitle;            // the type folder the listing being read belongs to
    QStringList listTitles;        // the title of each entry of packageLists
    QScrollArea* scrollArea = nullptr;
    QWidget* columnsWidget = nullptr;
    int resultRow_ = 0;

    QList<Visit> toVisit_;         // the crawl's next listings, the next one first
    int listingsRead_ = 0;
    bool crawling_ = false;
    bool stepQueued_ = false;
    Fetch* fetch_ = nullptr;       // the listing being read
    BesidePool parsePool_;         // the parsing, one listing at a time
    QFutureWatcher<ListingEntries>* parsing_ = nullptr;
};

// What the version page's button does: disables the button and makes a new dialog with the main
// window as parent, kept in `store`, which runs modally while it reads the listings and after.
// Once its exit button closes it, it is deleted and the button enabled again. When the server
// stayed silent, the dialog closes itself, is deleted, and the message box (warnBox; a box of its
// own when null) says "网络异常无法访问"; its Confirm enables the button again. Any other result
// leaves the button disabled.
void runVersionDialog(QWidget* mainWindow, VersionDownloadDialog*& store, QWidget* versionButton, WarnBox* warnBox);
