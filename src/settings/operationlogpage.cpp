// The operation-log page: the day list and the read-only log table of the chosen day.
#include "settings/operationlogpage.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "core/sqlcolumns.h"
#include "mainwin/rizudovezo.h"
#include "platform/sys/clock.h"

#include <QHeaderView>
#include <QListWidget>
#include <QSqlTableModel>
#include <QTableView>

namespace {

enum TextRow { kRowTime = 288, kRowUser = 289, kRowOperation = 290 };

const QString kListConnection = QStringLiteral("dbList");

}  // namespace

OperationLogPage::OperationLogPage(QListWidget* dayList, QTableView* tableView, RiZuDovezo* win, QObject* parent)
    : QObject(parent), dayList(dayList), tableView(tableView), win(win)
{
    recordDb = QSqlDatabase::contains(kListConnection) ? QSqlDatabase::database(kListConnection, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kListConnection);
    if (dayList)
        connect(dayList, &QListWidget::itemClicked, this, &OperationLogPage::UpdateRecord);
}

OperationLogPage::~OperationLogPage()
{
    if (tableView && tableView->model() == recordModel)
        tableView->setModel(nullptr);
    delete recordModel;
}

RiZuDovezo* OperationLogPage::window() const
{
    return win ? win : gpWin;
}

void OperationLogPage::fillDays()
{
    dayList->clear();
    dayList->addItem(Clock::now().date().toString(QStringLiteral("yyyy-MM-dd")));
    RiZuDovezo* w = window();
    if (w) {
        // Files and folders alike; in name order, walked from the last (the newest day).
        const QStringList names = w->recordDir.entryList({QStringLiteral("*.db")}, QDir::AllEntries | QDir::NoDotAndDotDot,
                                                         QDir::Name);
        for (int i = names.size() - 1; i >= 0; --i) {
            QString day = names.at(i);
            day.remove(QStringLiteral(".db"));
            dayList->addItem(day);
        }
    }
    dayList->setCurrentRow(0);
    UpdateRecord(dayList->item(0));
}

void OperationLogPage::UpdateRecord(QListWidgetItem*)
{
    if (recordModel) {
        if (tableView->model() == recordModel)
            tableView->setModel(nullptr);
        delete recordModel;
        recordModel = nullptr;
    }
    RiZuDovezo* w = window();
    if (dayList->currentRow() == 0) {
        if (!w)
            return;
        recordModel = new QSqlTableModel(this, w->recordDb);
    } else {
        recordDb.close();
        const QString dir = w ? w->recordDir.absolutePath() : QDir(QStringLiteral("./RECORD")).absolutePath();
        recordDb.setDatabaseName(QStringLiteral("%1//%2.db").arg(dir, dayList->currentItem()->text()));
        if (!recordDb.open())
            return;
        recordModel = new QSqlTableModel(this, recordDb);
        addColumnIfNotExists(recordDb, QStringLiteral("RECORD"), QStringLiteral("recordtype"), QStringLiteral("TEXT"));
    }

    recordModel->setEditStrategy(QSqlTableModel::OnManualSubmit);
    recordModel->setTable(QStringLiteral("RECORD"));
    recordModel->setSort(0, Qt::DescendingOrder);
    recordModel->select();
    while (recordModel->canFetchMore())
        recordModel->fetchMore();
    recordModel->setHeaderData(0, Qt::Horizontal, langTextClamped(kRowTime));
    recordModel->setHeaderData(1, Qt::Horizontal, langTextClamped(kRowUser));
    recordModel->setHeaderData(2, Qt::Horizontal, langTextClamped(kRowOperation));

    tableView->setModel(recordModel);
    tableView->verticalHeader()->hide();
    // The column titles in the table's own size, dark on light grey whatever the page behind.
    tableView->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section{background-color:#d9d9d9;color:black;border:none;border-right:1px solid #a0a0a0;"
        "padding:2px 6px;font-size:%1px;}")
                                                     .arg(qMax(tableView->font().pixelSize(), 20)));
    for (int c = 3; c < recordModel->columnCount(); ++c)
        tableView->hideColumn(c);
    tableView->setColumnWidth(0, 120);
    // The user and the operation readable in full: the user column as wide as its texts, the
    // operation content over the rest of the table.
    tableView->resizeColumnToContents(1);
    tableView->horizontalHeader()->setStretchLastSection(true);
    // A long operation (an area's values in English) wraps onto more lines of its row instead of
    // running out of the table at its right edge.
    tableView->setWordWrap(true);
    tableView->setTextElideMode(Qt::ElideNone);
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}
