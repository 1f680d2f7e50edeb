#pragma once
// The operation-log page's content: the list of days (today first, then every archived day,
// newest first) and the log table of the chosen day. Today's rows are read on the main window's
// connection "dbRecord" (RECORD.db); a past day's on the page's own connection "dbList", pointed
// at ./RECORD/<yyyy-MM-dd>.db. The page only reads: writing, rotating and clearing the log belong
// to the main window. The settings dialog owns the list and the table view and calls fillDays()
// when the operator opens the page; the list's itemClicked is connected to UpdateRecord.
#include <QObject>
#include <QSqlDatabase>

class QListWidget;
class QListWidgetItem;
class QSqlTableModel;
class QTableView;
class RiZuDovezo;

class OperationLogPage : public QObject {
    Q_OBJECT
public:
    // win null: the main window gpWin.
    OperationLogPage(QListWidget* dayList, QTableView* tableView, RiZuDovezo* win = nullptr, QObject* parent = nullptr);
    ~OperationLogPage() override;

    // Fills the day list afresh (today from the settable clock, then ./RECORD/*.db newest first,
    // ".db" removed), makes today current and shows its log.
    void fillDays();

    QSqlDatabase recordDb;                  // connection "dbList" on the archive day shown
    QSqlTableModel* recordModel = nullptr;  // the table of the day shown; null before the first

public slots:
    // Shows the log of the list's current day. An archive file that does not open leaves the
    // view without rows.
    void UpdateRecord(QListWidgetItem* item);

private:
    RiZuDovezo* window() const;

    QListWidget* dayList;
    QTableView* tableView;
    RiZuDovezo* win;
};
