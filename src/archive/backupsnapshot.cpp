#include "archive/backupsnapshot.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <sqlite3.h>

namespace backupsnapshot {

namespace {

bool startsAsDatabase(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray magic("SQLite format 3\0", 16);
    return f.read(16) == magic;
}

// Pages copied in one step (a read lock of the database held for one step only), and the times
// a copy may start again because the database was written meanwhile before it is made in one.
constexpr int kPagesPerCopyStep = 64;
constexpr int kCopyRestarts = 4;

bool damageCode(int rc)
{
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

QString sqliteWhy(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

}  // namespace

bool isSetAside(const QString& path)
{
    static const QRegularExpression aside(QStringLiteral("\\.damaged-\\d{8}-\\d{6}(-\\d+)?(-journal|-wal|-shm)?$"));
    return aside.match(QFileInfo(path).fileName()).hasMatch();
}

QVector<DatabaseFile> databasesIn(const QString& folder)
{
    QVector<DatabaseFile> found;
    const QString root = QFileInfo(folder).absoluteFilePath();
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink() || fi.fileName().startsWith(QLatin1String(".download-")) || fi.size() < 16
            || isSetAside(fi.fileName()))
            continue;
        if (!startsAsDatabase(fi.filePath()))
            continue;
        found.append({fi.filePath().mid(root.size() + 1), fi.size()});
    }
    return found;
}

Copied checkCopy(const QString& copy, QString* why)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString answer;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        // One line "ok", or one line per fault.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString line = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            answer += answer.isEmpty() ? line : QStringLiteral("; ") + line;
        }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK && why)
        *why = sqliteWhy(db, rc);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (rc == SQLITE_OK && answer == QLatin1String("ok"))
        return Copied::Whole;
    if (rc == SQLITE_OK || damageCode(rc)) {
        if (why && rc == SQLITE_OK)
            *why = answer.left(300);
        return Copied::Damaged;
    }
    return Copied::Failed;
}

Copied copyDatabase(const QString& from, const QString& to, int busyMs, QString* why)
{
    QFile::remove(to);
    sqlite3* source = nullptr;
    sqlite3* dest = nullptr;
    sqlite3_backup* backup = nullptr;
    Copied result = Copied::Failed;
    int rc = sqlite3_open_v2(QFile::encodeName(from).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_open_v2(QFile::encodeName(to).constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        backup = sqlite3_backup_init(dest, "main", source, "main");
        rc = backup ? SQLITE_OK : sqlite3_errcode(dest);
    }
    if (rc != SQLITE_OK) {
        if (why)
            *why = sqliteWhy(dest ? dest : source, rc);
    } else {
        QElapsedTimer waited;
        waited.start();
        int restarts = 0;
        int remaining = -1;
        int pages = kPagesPerCopyStep;
        for (;;) {
            rc = sqlite3_backup_step(backup, pages);
            if (rc == SQLITE_DONE)
                break;
            if (rc == SQLITE_OK) {
                // busyMs bounds one wait for the writer, not the whole copy, which a busy machine
                // stretches far beyond it.
                waited.restart();
                // More to copy than before the step: another connection wrote the database and the
                // copy started again. One that keeps being written is copied in one step (its
                // writer waits for the copy's read, on its own busy wait).
                const int now = sqlite3_backup_remaining(backup);
                if (remaining >= 0 && now > remaining && ++restarts >= kCopyRestarts)
                    pages = -1;
                remaining = now;
                continue;
            }
            if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited.elapsed() < busyMs) {
                sqlite3_sleep(5);
                continue;
            }
            break;
        }
        const int finished = sqlite3_backup_finish(backup);
        if (rc == SQLITE_DONE)
            rc = finished;
        // A copy of a database in write-ahead mode carries that mode in its header: the copy
        // is made a plain file, whole in itself.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK && why)
            *why = sqliteWhy(nullptr, rc) + QStringLiteral(" (") + QString::fromUtf8(sqlite3_errmsg(dest)) + QLatin1Char(')');
        if (rc == SQLITE_OK)
            result = Copied::Whole;
        else if (damageCode(rc))
            result = Copied::Damaged;
    }
    sqlite3_close(dest);
    sqlite3_close(source);
    // The copy holds the pages as they were: a check of it tells whether they make a database.
    if (result == Copied::Whole)
        result = checkCopy(to, why);
    if (result != Copied::Whole)
        QFile::remove(to);
    return result;
}

QStringList excludedMembers(const QString& top, const QVector<DatabaseFile>& databases)
{
    QStringList members;
    for (const DatabaseFile& d : databases) {
        const QString member = top + QStringLiteral("/./") + d.path;
        members << member << member + QStringLiteral("-journal") << member + QStringLiteral("-wal")
                << member + QStringLiteral("-shm");
    }
    return members;
}

const QStringList& changingFolders()
{
    static const QStringList folders{QStringLiteral("cnt_net/workspace/log/"),
                                     QStringLiteral("cnt_net/workspace/log_stdout/"),
                                     QStringLiteral("alarmimage/"), QStringLiteral("originalimage/")};
    return folders;
}

bool onlyChangingFilesChanged(const QString& top, const QString& folder, const QString& tarErrors, QString* offending)
{
    const QString prefix = QStringLiteral("tar: ") + top + QStringLiteral("/.");
    static const QString changed = QStringLiteral(": file changed as we read it");
    const QStringList lines = tarErrors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // tar's closing word on the run, not a file of its own.
        if (line == QLatin1String("tar: Exiting with failure status due to previous errors"))
            continue;
        bool changing = false;
        if (line.startsWith(prefix)) {
            const QString rest = line.mid(prefix.size());
            const QString path = rest.startsWith(QLatin1Char('/')) ? rest.mid(1) : rest;
            for (const QString& f : changingFolders())
                changing = changing || path.startsWith(f);
            // A socket (a peer's, in the folder) holds no data: tar leaves it out.
            changing = changing || path.endsWith(QLatin1String(": socket ignored"));
            // A log file grows wherever it lies (a peer's beside the program's own).
            changing = changing || path.endsWith(QLatin1String(".log") + changed)
                       || path.endsWith(QLatin1String(".out") + changed);
            if (path.endsWith(changed)) {
                const QString member = path.left(path.size() - changed.size());
                changing = changing || QFileInfo(folder + QLatin1Char('/') + member).isDir();
            }
        }
        if (!changing) {
            if (offending)
                *offending = line;
            return false;
        }
    }
    return true;
}

}  // namespace backupsnapshot
