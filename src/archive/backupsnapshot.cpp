#include "archive/backupsnapshot.h"

#include <QAtomicInteger>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace backupsnapshot {

namespace {

QAtomicInteger<quint64> gSnapshotSerial;

bool isDatabase(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray magic("SQLite format 3\0", 16);
    return f.read(16) == magic;
}

QString sqlQuoted(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

QVector<DatabaseFile> databasesIn(const QString& folder)
{
    QVector<DatabaseFile> found;
    const QString root = QFileInfo(folder).absoluteFilePath();
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink() || fi.fileName().startsWith(QLatin1String(".download-")) || fi.size() < 16)
            continue;
        if (!isDatabase(fi.filePath()))
            continue;
        found.append({fi.filePath().mid(root.size() + 1), fi.size()});
    }
    return found;
}

bool copyDatabase(const QString& from, const QString& to, int busyMs, QString* why)
{
    QFile::remove(to);
    const QString name = QStringLiteral("backupcopy") + QString::number(gSnapshotSerial.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(from);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
        if (!db.open()) {
            if (why)
                *why = db.lastError().text();
        } else {
            // One read transaction: what the copy holds is the database at one instant, whatever
            // the cycle writes meanwhile.
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("VACUUM INTO ") + sqlQuoted(to));
            if (!ok && why)
                *why = q.lastError().text();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok)
        QFile::remove(to);
    return ok;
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
