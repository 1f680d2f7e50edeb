/*
 * Parses blkid's text to pick a partition and puts it on /mnt in place of what was there.
 * blkidFields and deviceOfLine turn each output line into a type and a device node; the type
 * decides whether the line names the system disk or a candidate. The mount table then tells how
 * many unmounts to run and, after the mount, whether it took hold. Each failure on the way gives
 * an empty string.
 */
#include "archive/findau.h"

#include "archive/procmounts.h"
#include "platform/sys/syspath.h"

#include <QDebug>
#include <QMap>

namespace {

// Applies to each command separately, so the longest total wait grows with the number of unmounts.
const int kCommandWaitMs = 1000;

// The fields of one blkid line, `DEVICE: KEY="value" KEY="value" ...`, values with blkid's
// backslash escapes undone, so that a volume label holding TYPE="ext4" stays a label.
QMap<QString, QString> blkidFields(const QString& line)
{
    QMap<QString, QString> fields;
    int i = line.indexOf(QLatin1Char(':'));
    if (i < 0)
        return fields;
    ++i;
    const int n = line.size();
    while (i < n) {
        while (i < n && line.at(i).isSpace())
            ++i;
        const int keyStart = i;
        while (i < n && line.at(i) != QLatin1Char('=') && !line.at(i).isSpace())
            ++i;
        const QString key = line.mid(keyStart, i - keyStart);
        // Both the equals sign and the opening quote must follow the key. The bounds checks come
        // first so that a line cut short is never read past its end.
        if (i >= n || line.at(i) != QLatin1Char('=') || i + 1 >= n || line.at(i + 1) != QLatin1Char('"')) {
            // Not KEY="value": skip the word.
            while (i < n && !line.at(i).isSpace())
                ++i;
            continue;
        }
        i += 2;
        QString value;
        while (i < n && line.at(i) != QLatin1Char('"')) {
            // Stepping over the backslash takes the next character literally, so an escaped quote
            // does not end the value.
            if (line.at(i) == QLatin1Char('\\') && i + 1 < n)
                ++i;
            value += line.at(i++);
        }
        ++i;  // closing quote
        if (!key.isEmpty())
            fields.insert(key, value);
    }
    return fields;
}

QString deviceOfLine(const QString& line)
{
    const QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

} // namespace

QString FindAU()
{
    qInfo("findAU");
    const CommandResult listing = CommandRunner::instance().run(
        QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("blkid")}, kCommandWaitMs);
    const QByteArray output = listing.out + listing.err;
    if (output.isEmpty() || !listing.finished)
        return QString();

    QString systemDisk;
    QStringList candidates;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString type = blkidFields(line).value(QStringLiteral("TYPE"));
        if (type == QLatin1String("ext4")) {
            QString device = deviceOfLine(line);
            // Cuts the partition number: /dev/sda2 becomes /dev/sda, which /dev/sda1 also
            // contains. The limit of 128 keeps to ASCII digits, as isDigit accepts those of other
            // scripts too.
            while (!device.isEmpty() && device.back().isDigit() && device.back().unicode() < 128)
                device.chop(1);
            if (!device.isEmpty())
                systemDisk = device;
        } else if (type == QLatin1String("vfat") || type == QLatin1String("ntfs") || type == QLatin1String("exfat")) {
            const QString device = deviceOfLine(line);
            if (!systemDisk.isEmpty() && !device.contains(systemDisk))
                candidates << device;
        }
    }
    // Leaving before any unmount keeps /mnt as it is when there is nothing to put there.
    if (candidates.isEmpty())
        return QString();
    const QString pick = candidates.first();
    qInfo().noquote() << "FindAU" << "pickdev" << pick;

    const QString mnt = sysPath(QStringLiteral("/mnt"));
    bool readable = false;
    const QStringList lines = ProcMounts::lines(&readable);
    if (!readable)
        return QString();
    // Mounts can be stacked on one folder and each umount takes off only the top one, hence a
    // count.
    int count = 0;
    for (const QString& line : lines)
        if (line.contains(mnt))
            ++count;
    // Commands run one after another: one still running at the end of its wait ends the attempt.
    for (int k = 0; k < count; ++k)
        if (!ProcMounts::diskShell(QStringLiteral("umount \"$1\""), QStringLiteral("umount"), {mnt}, kCommandWaitMs)
                 .finished)
            return QString();
    if (!ProcMounts::diskShell(QStringLiteral("mount \"$1\" \"$2\""), QStringLiteral("mount"), {pick, mnt},
                               kCommandWaitMs)
             .finished)
        return QString();
    // Only the flag matters here; the lines are dropped.
    ProcMounts::lines(&readable);
    if (!readable)
        return QString();
    // The pick on exactly /mnt: a mount of it on /mnt0 is not the export folder.
    return ProcMounts::isMounted(pick, mnt) ? mnt : QString();
}
