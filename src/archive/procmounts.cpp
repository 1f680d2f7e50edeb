/*
 * Reads the mount table and answers questions about it, and runs disk scripts through bash. Each
 * query goes through mounts(), which takes the lines from lines(), splits them and decodes the
 * first two fields. Nothing is cached, so every call sees the table as it is at that moment.
 */
#include "archive/procmounts.h"

#include "platform/sys/syspath.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// A field of the table with the kernel's octal escapes (\040 blank, \011 tab, \012 newline,
// \134 backslash) undone.
QString unescape(const QString& field)
{
    if (!field.contains(QLatin1Char('\\')))
        return field;
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        // A backslash needs three characters after it to be an escape. "USB\040DISK" gives octal
        // 040, which is 32, a blank, and i skips the digits; if they are not octal, the backslash
        // is kept as it stands.
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

// Device and mount point of each line.
QList<QPair<QString, QString>> mounts()
{
    QList<QPair<QString, QString>> out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& line : ProcMounts::lines()) {
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        // Fields are decoded only after the split; decoding first would turn an escaped blank into
        // a separator and cut the mount point.
        if (fields.size() >= 2)
            out.append({unescape(fields.at(0)), unescape(fields.at(1))});
    }
    return out;
}

} // namespace

namespace ProcMounts {

QStringList lines(bool* ok)
{
    QFile f(sysPath(QStringLiteral("/proc/mounts")));
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        // The mount queries do not ask for ok, so a table that does not open makes both answer
        // false.
        return {};
    }
    if (ok)
        *ok = true;
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool isMounted(const QString& device, const QString& mountPoint)
{
    for (const auto& m : mounts())
        if (m.first == device && m.second == mountPoint)
            return true;
    return false;
}

bool isMountPoint(const QString& folder)
{
    for (const auto& m : mounts())
        if (m.second == folder)
            return true;
    return false;
}

CommandResult diskShell(const QString& script, const QString& name, const QStringList& values, int timeoutMs)
{
    return CommandRunner::instance().run(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, name} + values,
                                         timeoutMs);
}

} // namespace ProcMounts
