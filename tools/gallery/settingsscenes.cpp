// The help viewer on the shipped pages (first and alarm page), the hardware configuration viewer
// on the shipped conf.txt, and the operation-log page on today's log and an archive day.
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "platform/sys/clock.h"
#include "settings/hardwareconfigurationwidget.h"
#include "settings/helpwidget.h"
#include "settings/operationlogpage.h"

#include <QDir>
#include <algorithm>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Creates a log database with one RECORD table and a record for each string in rows. A string
// holds four fields split by '|', in column order, so no field may contain that character. An
// empty list leaves a table without records.
void writeLog(const QString& file, const QStringList& rows)
{
    {
        // The connection has a name of its own, so the default connection is left alone. The inner
        // block ends the life of db and q before removeDatabase, which warns of a connection still
        // in use while such objects exist.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("galleryLog"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT)"));
        for (const QString& row : rows) {
            const QStringList f = row.split(QLatin1Char('|'));
            q.prepare(QStringLiteral("INSERT INTO RECORD VALUES(?, ?, ?, ?)"));
            for (const QString& v : f)
                q.addBindValue(v);
            q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("galleryLog"));
}

// Gives a text of the language table in the current language, so the log's contents follow the
// language as the captions do. Some rows hold a place marker, which the callers fill with arg.
QString cell(int row)
{
    return gaLanStr[row][gLan];
}

// Builds a small set of logs in a temporary folder, lends the window a connection to it and takes
// two pictures of the page. The folder, the clock and the connections are global state, so the end
// of the function undoes each of them.
void logScenes(Gallery& g, RiZuDovezo& win)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    // From here on the relative names RECORD.db and ./RECORD lead into the temporary folder.
    QDir::setCurrent(dir.path());
    // SQLite creates a missing database file but not a missing folder, so this comes before the
    // archive days are written.
    QDir().mkpath(QStringLiteral("RECORD"));
    writeLog(QStringLiteral("RECORD.db"),
             {QStringLiteral("08.00.02|") + cell(156) + QStringLiteral("|") + cell(150).arg(2) + QStringLiteral("|info"),
              QStringLiteral("08.15.40|") + cell(155) + QStringLiteral("|") + cell(172) + QStringLiteral("|operate"),
              QStringLiteral("09.31.07|") + cell(154) + QStringLiteral("|") + cell(146) + QStringLiteral("|set"),
              QStringLiteral("09.32.40|") + cell(154) + QStringLiteral("|") + cell(821).arg(1) + QStringLiteral("|operate")});
    writeLog(QStringLiteral("RECORD/2026-12-09.db"),
             {QStringLiteral("07.59.58|") + cell(156) + QStringLiteral("|") + cell(150).arg(2) + QStringLiteral("|info"),
              QStringLiteral("16.44.12|") + cell(154) + QStringLiteral("|") + cell(225) + QStringLiteral("|set")});
    writeLog(QStringLiteral("RECORD/2026-12-08.db"), {});
    // The fixed day is the one after the newest archive file, 2026-12-09, so RECORD.db stands for
    // today whatever the date of the run.
    Clock::setFixed(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
    win.recordDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
    win.recordDb.setDatabaseName(QStringLiteral("RECORD.db"));
    win.recordDb.open();
    win.recordDir = QDir(QStringLiteral("./RECORD"));

    {
        // The page as the settings dialog lays it: the day list and the table under the title bar,
        // filling the dialog on a screen smaller than it.
        QWidget frame;
        // At most 1800 x 950: a 1280 x 800 screen gives a frame of 1280 x 800, a 1920 x 1080 one
        // the full size.
        frame.setFixedSize(std::min(1800, gShowW), std::min(950, gShowH));
        const int W = frame.width(), H = frame.height();
        frame.setStyleSheet(QStringLiteral("QWidget{background:#1d2b44;}"));
        QFont font(QStringLiteral("wqy-microhei"));
        font.setPixelSize(25);
        // The list and the table are children of the frame but live on the stack. Declared after
        // it, they are destroyed first and leave its child list, so the frame does not try to
        // delete them.
        QListWidget days(&frame);
        days.setGeometry(5, 50, 200, H - 155);
        days.setFont(font);
        days.setStyleSheet(QStringLiteral("QListWidget{background:white;color:black;}"));
        QTableView table(&frame);
        table.setGeometry(205, 50, W - 200, H - 155);
        table.setFont(font);
        table.setEditTriggers(QAbstractItemView::NoEditTriggers);
        table.setStyleSheet(QStringLiteral("QTableView{background:white;color:black;}"));
        table.verticalScrollBar()->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical{width:30px;background:transparent;background-color:rgb(246, 248, 248);margin:2px,2px,2px,2px;"
            "padding-top:30px;padding-bottom:30px;}QScrollBar::handle{background:lightgray; border:2px solid transparent; "
            "border-radius:5px;}"));
        OperationLogPage page(&days, &table, &win);
        frame.show();
        page.fillDays();
        g.save(&frame, QStringLiteral("oplog_today"));
        // Row 1 is the second entry, so fillDays must have listed at least two days; with fewer,
        // item(1) would be null. The same item is then handed to the page to load its records.
        days.setCurrentRow(1);
        page.UpdateRecord(days.item(1));
        g.save(&frame, QStringLiteral("oplog_archive"));
    }
    win.recordDb.close();
    // Assigning an empty object drops the window's hold on the connection; otherwise
    // removeDatabase would find dbRecord still in use.
    win.recordDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
    // The page and its widgets ended with the block above, before this name is removed. Qt ignores
    // a name that is not registered.
    QSqlDatabase::removeDatabase(QStringLiteral("dbList"));
    Clock::reset();
    // The working folder is left before dir goes out of scope and deletes the temporary one.
    QDir::setCurrent(saved);
}

}  // namespace

void settingsScenes(Gallery& g, RiZuDovezo& win)
{
    {
        HelpWidget help(&win);
        gHelpC = 0;
        help.show();
        g.save(&help, QStringLiteral("help_first"));
        help.SlotAlarm();
        g.save(&help, QStringLiteral("help_alarm"));
        help.hide();
    }
    {
        HardwareConfigurationWidget hardware(&win);
        // Must be set before the window is shown, since that is when the viewer takes the count.
        numCamera = 2;
        win.show();  // the camera count is filled in when the viewer becomes visible
        hardware.show();
        g.save(&hardware, QStringLiteral("hardware"));
        hardware.hide();
        win.hide();
        numCamera = 0;
    }
    logScenes(g, win);
}
