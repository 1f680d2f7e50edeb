#pragma once
// The update package download: a dialog that reads the update server's directory listings while
// it is being constructed, offers every package found as a button (columns of seven per page, one
// column per listing that held packages, titled with the type folder it came from) and, on a
// confirmed choice, downloads the package into the program folder as newupdate<suffix> for the
// updater that installs it at the next start. Its texts are fixed simplified-Chinese strings; its
// questions and results appear in its own message panel (v_SelectBox).
//
// Every wait (listings, the download, the backup of the program folder) runs a local event loop
// in the GUI thread, so the inspection cycle, timers and painting go on meanwhile.
#include <QDialog>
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

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    explicit VersionDownloadDialog(QWidget* parent = nullptr);
    ~VersionDownloadDialog() override;

    // The listing base URL: "http://<address>:10440/monitor/", the address being the key
    // "update_server" of ./cnt_net/config.json, 127.0.0.1 when it is absent or not an address.
    static QString listingBaseUrl();
    // The stored name of a package: "newupdate" followed by the package name from one character
    // before its first "gz", "tar" or "rar" (V17.5.tar.gz: newupdate.tar.gz).
    static QString updateFileName(const QString& packageName);
    // The package a listing token names: the longest start of the token that ends in "." and an
    // extension and starts with "V17" or "v17" (V17.5.tar.gz, not also V17.5.tar); empty when
    // the token names none.
    static QString packageCandidate(const QString& token);

    static constexpr int kButtonsPerPage = 7;

    bool reachable = true;
    QString currentUrl;
    QVector<QButtonGroup*> packageGroups;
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
    void getNodeInfos(const QString& url);
    bool analysisdata(const QString& body);
    void parseTrxMembers(const QDomElement& root);
    bool downloadPackage(const QString& name);
    void backUpPackage();
    void deleteBackupFile();
    void deleteFile();

    // The area the columns lie in (scrolled sideways when there are more than three columns).
    QScrollArea* columnArea() const { return scrollArea; }
    // The panels the last package choice opened (question, busy, result), for tests.
    QList<v_SelectBox*> panels() const;

public slots:
    virtual void acceptDialog();
    void slotToLastPage(int id);
    void slotToNextPage(int id);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    friend class VersionColumnsWidget;
    void choosePackage(const QString& name);
    void buildColumns();

    QSet<QString> visitedUrls;     // listings read by this crawl
    QString crawlTitle;            // the type folder the listing being read belongs to
    QStringList listTitles;        // the title of each entry of packageLists
    QScrollArea* scrollArea = nullptr;
    QWidget* columnsWidget = nullptr;
};

// What the version page's button does: disables the button and makes a new dialog (its
// construction reads the listings) with the main window as parent, kept in `store`. When the
// server answered, the dialog runs modally; once its exit button closes it, it is deleted and the
// button enabled again. When the server stayed silent, the dialog is deleted unseen and the
// message box (warnBox; a box of its own when null) says "网络异常无法访问"; its Confirm enables
// the button again. Any other result leaves the button disabled.
void runVersionDialog(QWidget* mainWindow, VersionDownloadDialog*& store, QWidget* versionButton, WarnBox* warnBox);
