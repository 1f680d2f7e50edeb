#include "params/setupstandin.h"

#include "core/durablefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace {

const QString kParamFile = QStringLiteral("PARAM.db");
const QString kStateFile = QStringLiteral("PARAM.db.standin");

QString gSetAside;  // the state of this run

// The identity of the file at path (device and inode), empty when there is none.
QString identity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

}  // namespace

namespace setupstandin {

bool begin(const QString& setAsidePath)
{
    gSetAside = QFileInfo(setAsidePath).fileName();
    const QByteArray text = (gSetAside + QLatin1Char('\n') + identity(kParamFile) + QLatin1Char('\n')).toUtf8();
    QString error;
    const bool kept = writeFileDurably(kStateFile, text, &error);
    if (!kept)
        qCritical().noquote() << kStateFile << "cannot be written:" << error;
    return kept;
}

bool resume()
{
    gSetAside.clear();
    QFile f(kStateFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(f.read(4096)).split(QLatin1Char('\n'));
    f.close();
    const QString laid = lines.value(1);
    if (!laid.isEmpty() && laid == identity(kParamFile)) {
        gSetAside = lines.value(0).isEmpty() ? kParamFile : lines.value(0);
        qWarning().noquote() << "The shipped set-up still stands in for the damaged PARAM.db set aside as" << gSetAside
                             << ": nothing is judged until areas are saved or a parameter group is restored";
        return true;
    }
    qInfo().noquote() << "PARAM.db is no longer the shipped copy laid for a damaged one: the operator's set-up is back";
    QFile::remove(kStateFile);
    return false;
}

void end()
{
    if (gSetAside.isEmpty() && !QFileInfo::exists(kStateFile))
        return;
    qInfo().noquote() << "The operator's set-up replaces the shipped one that stood in for" << gSetAside;
    gSetAside.clear();
    removeFileDurably(kStateFile);
}

QString setAsideName()
{
    return gSetAside;
}

}  // namespace setupstandin
