#include "params/setupstandin.h"
#include "core/uitext.h"

#include "core/durablefile.h"
#include "core/globals.h"
#include "core/judgementrows.h"
#include "core/storedrows.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace {

const QString kParamFile = QStringLiteral("PARAM.db");
const QString kStateFile = QStringLiteral("PARAM.db.standin");

// The state of this run: the set-aside file's name (empty: no stand-in), and the detections the
// operator saved since, bit camera * 8 + detection.
QString gSetAside;
quint64 gSaved = 0;
QString gStuckKind, gStuckSubject, gStuckWhy;

// The identity of the file at path (device and inode), empty when there is none.
QString identity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // Rows written into the file keep this value, while a file renamed over it brings its own
    // inode.
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

// Three lines that resume() reads back by position: set-aside name, identity of the laid file,
// saved bits in hexadecimal.
bool writeState(const QString& laid)
{
    const QByteArray bytes = (gSetAside + QLatin1Char('\n') + laid + QLatin1Char('\n') +
                              QString::number(gSaved, 16) + QLatin1Char('\n')).toUtf8();
    QString error;
    const bool kept = writeFileDurably(kStateFile, bytes, &error);
    if (!kept)
        qCritical().noquote() << kStateFile << "cannot be written:" << error;
    return kept;
}

constexpr quint64 kAll = ~quint64(0);

}  // namespace

namespace setupstandin {

bool begin(const QString& setAsidePath)
{
    gSetAside = QFileInfo(setAsidePath).fileName();
    gSaved = 0;
    // The shipped copy must already be in place here, or another file's identity is kept and
    // resume() drops the state.
    return writeState(identity(kParamFile));
}

bool resume()
{
    gSetAside.clear();
    gSaved = 0;
    QFile f(kStateFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(f.read(4096)).split(QLatin1Char('\n'));
    f.close();
    const QString laid = lines.value(1);
    bool read = true;
    // A state written before the detections were counted holds none saved.
    const quint64 saved = lines.value(2).isEmpty() ? 0 : lines.value(2).toULongLong(&read, 16);
    // An empty identity is refused because identity() also returns empty for a missing PARAM.db,
    // and the two would compare equal.
    if (!laid.isEmpty() && laid == identity(kParamFile) && saved != kAll) {
        gSetAside = lines.value(0).isEmpty() ? kParamFile : lines.value(0);
        // Saved bits that cannot be read count as none, so every detection stays held.
        gSaved = read ? saved : 0;
        qWarning().noquote() << "The shipped set-up still stands in for the damaged PARAM.db set aside as" << gSetAside
                             << ": nothing is judged until areas are saved or a parameter group is restored";
        return true;
    }
    qInfo().noquote() << "PARAM.db is no longer the shipped copy laid for a damaged one: the operator's set-up is back";
    QFile::remove(kStateFile);
    return false;
}

void end(int camera, unsigned detections)
{
    if (gSetAside.isEmpty() || camera < 0 || camera >= 8)
        return;
    // Detections 0x05 of camera 2 become 0x50000, bits 16 and 18.
    const quint64 bits = quint64(detections & 0xffu) << (8 * camera);
    if ((gSaved | bits) == gSaved)
        return;
    gSaved |= bits;
    qInfo().noquote() << "The operator's areas of camera" << camera + 1 << "replace the shipped set-up that stood in for"
                      << gSetAside << "in detections" << QString::number(detections & 0xffu, 2);
    if (gSaved == kAll) {
        gSetAside.clear();
        removeFileDurably(kStateFile);
        return;
    }
    writeState(identity(kParamFile));
}

QString setAsideName()
{
    return gSetAside;
}

// The kind must not be empty, since an empty gStuckKind is what says nothing is stuck.
void holdForStuckChange(const QString& kind, const QString& subject, const QString& why)
{
    if (!gStuckKind.isEmpty())
        return;  // the first one is told
    gStuckKind = kind;
    gStuckSubject = subject;
    gStuckWhy = why;
    qCritical().noquote() << "The" << kind << "of" << subject << "was neither finished nor undone (" << why
                          << "): nothing is judged in this run";
}

bool stuckChange()
{
    return !gStuckKind.isEmpty();
}

QString standsInFor(int camera, int d)
{
    if (!gStuckKind.isEmpty())
        return langTextClamped(storedrows::kRowChangeStuck).arg(gStuckSubject);
    if (gSetAside.isEmpty())
        return QString();
    // A camera or detection outside 0 to 7 counts as not saved, so the reason is returned for it.
    const bool saved = camera >= 0 && camera < 8 && d >= 0 && d < 8 && (gSaved >> (8 * camera + d)) & 1u;
    return saved ? QString() : langTextClamped(judgementrows::kRowShippedStandsIn).arg(gSetAside);
}

// Clears memory only: the state file stays, and a later resume() can take it up.
void reset()
{
    gSetAside.clear();
    gSaved = 0;
    gStuckKind.clear();
    gStuckSubject.clear();
    gStuckWhy.clear();
}

}  // namespace setupstandin
