#pragma once
// The statistics page: a frameless 1920 x 1080 window of its own, one instance for the program
// (created hidden without parent by its first user, never destroyed). It shows the statistics
// of the current statistics day or of an archived day per parameter group, camera and
// detection, lets the operator change the four shift hours (saved on "Return" after a
// question) and starts the statistics export to a USB disk. It only reads the statistics
// model's shown counts; the model fills them for the picked day.
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

class CamereaTabWidget;
class ComboBox;
class ExportResultWorker;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QThread;

class StatisticsWidget : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsWidget(QWidget* parent = nullptr);
    ~StatisticsWidget() override;

    // The page's size: 1920 x 1080, or the screen's where that is smaller (1024 x 768).
    static QSize pageSize();
    // Whether the page is smaller than 1920 x 1080: the shift hours then take a row of their own
    // under the group choice and the buttons, and each view shows its figures in three rows
    // above charts as wide as the view (camerastatisticswidget.cpp).
    static bool compact();

    // The page, created hidden without parent on first use.
    static StatisticsWidget* getInstance();
    static StatisticsWidget* instance;

    // Once, from the main window: the child widgets; detectNames are "All detect" and one name
    // per detection of the cycle.
    void createWidget(QStringList detectNames);
    // Shift hours from the model, day list rebuilt (row 0 loaded), group choice refilled.
    void initWidget();
    // Rebuilds the day list (the current day, then the archived days newest first) and loads
    // its first row.
    void updateList();
    // Refills the group choice from the shown counts; on the current day the recorded group
    // is chosen.
    void updateGroupsList(bool block);
    // After a counted record: repaints the visible view when the current day is shown.
    void checkUpdate();
    // True when the day list has its first row (the current statistics day) selected.
    bool showsCurrentDay() const;
    // The view of the current tab of the current camera page refills itself.
    void refreshView();

    ExportResultWorker* worker = nullptr;
    bool exportIdle = true;
    bool findingDisk = false;  // the export disk is being looked for (beside the event loop)
    QTabWidget* cameraTabs = nullptr;
    CamereaTabWidget* cameraPages[9] = {};
    ComboBox* groupBox = nullptr;
    ComboBox* morningStartBox = nullptr;
    ComboBox* morningEndBox = nullptr;
    ComboBox* nightStartBox = nullptr;
    ComboBox* nightEndBox = nullptr;
    QListWidget* dayList = nullptr;
    // Over the charts while the picked day cannot be read: says so (hidden otherwise).
    QLabel* unreadableLabel = nullptr;

signals:
    // A day was picked: its row and its database path.
    void sigUpdateRecord(int row, QString dbPath);
    // The export of a date range (first, last day, "yyyy-MM-dd") begins.
    void sigExportData(QPair<QString, QString> dates);
    // The statistics export has ended.
    void sigExportDataFinish();
    // Progress of a statistics export: done of total day files written.
    void sigExportProgress(int total, int done);

public slots:
    // The model has replaced the shown counts.
    void slotUpdateRecord(bool ok);

private slots:
    void SlotConfirm();
    void UpdateRecord(QListWidgetItem* item);
    void SlotExportData();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void groupPicked(const QString& name);
    void setupExport();
    void teardownExport();
    void exportEnded(bool ok, const QStringList& unreadable);
    ComboBox* hourBox(int hour);

    QThread* exportThread = nullptr;
    bool timerBeforeExport = false;  // the save timer's state when an export began
};
