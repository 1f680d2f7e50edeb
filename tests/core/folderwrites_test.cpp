// Every file of the operator's data is written, renamed and removed only through the durable
// writer (core/durablefile) or a change journal (core/changejournal): a write that is cut leaves
// the old file or the whole new one. This reads every source of src/ and names, as file:line, each
// place that writes, renames or removes a file some other way and is not one of the places below,
// each of which writes something that is no data of the operator's, or only a staging name a
// journal names.
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// What writes, renames or removes a file (or opens one to write).
const QRegularExpression kWrite(QStringLiteral(
    R"(QFile::(remove|rename|copy|link)\(|(::|std::)(rename|renameat2?|unlink|unlinkat|remove|rmdir)\(|QSaveFile\b|)"
    R"(QIODevice::(WriteOnly|ReadWrite|Append)|\bO_(WRONLY|RDWR|CREAT)\b|\.save\(\s*[^)\s]|removeRecursively\(|)"
    R"(\b\w*[dD]ir\w*\.(remove|rename|rmdir)\(|\bfopen\(|ofstream\b)"));

// The writers themselves.
const QStringList kWriters = {QStringLiteral("src/core/durablefile.cpp"), QStringLiteral("src/core/changejournal.cpp")};

struct Allowed {
    const char* file;      // relative to the source tree
    const char* fragment;  // a piece of the line
    const char* why;
};

// Places that write other things than the operator's data (logs, pictures, USB disks, devices,
// the statistics with their own archive steps), or staging names of a journal's change.
const Allowed kAllowed[] = {
    {"src/platform/sys/commandrunner.cpp", "QIODevice::WriteOnly | QIODevice::Append", "the command log of the tests' seam"},
    {"src/platform/serial/posix_qextserialport.cpp", "flags = O_WRONLY", "the serial device"},
    {"src/platform/serial/posix_qextserialport.cpp", "flags = O_RDWR", "the serial device"},
    {"src/app/main.cpp", "/dev/led", "the LED device"},
    {"src/core/publictools.cpp", "/proc/net/route\")).constData(), \"r\")", "reads the routes"},
    {"src/core/controlport.cpp", "gpCom->open(QIODevice::ReadWrite)", "the board's serial port"},
    {"src/netsvc/tcp_push2app.cpp", "connectToHost", "a socket"},
    {"src/netcore/tcpclireactor.cpp", "connectToHost", "a socket"},
    {"src/core/miscfunc.cpp", "QIODevice::WriteOnly | QIODevice::Truncate", "a developer's table generator (a.c), never called by the appliance"},
    {"src/core/logmanager.cpp", "QFile::remove(path)", "the program's own log files"},
    {"src/core/logmanager.cpp", "QFile::remove(target)", "the program's own log files"},
    {"src/core/logmanager.cpp", "dir.rename(", "the program's own log files"},
    {"src/core/logmanager.cpp", "dir.remove(", "the program's own log files"},
    {"src/core/logmanager.cpp", "QFile::remove(files.takeLast().filePath())", "the program's own log files"},
    {"src/settings/wizardparawidget_system.cpp", "dialog.save(settings)", "a dialog's values into a settings object, no file"},
    {"src/settings/networkmanager.cpp", "QFile::remove(sysPath(kReport))", "the card script's report, a system file it writes itself"},
    {"src/mainwin/rizudovezo_cycle_detect.cpp", "image.save(", "test pictures of the cycle (originalimage), no set-up"},
    {"src/mainwin/rizudovezo_record.cpp", "QIODevice::ReadWrite) && ::fsync", "flushes a staging copy of the day's archive (journal \"logday\")"},
    {"src/mainwin/rizudovezo_record.cpp", "QFile::remove(to)", "a staging copy of the day's archive (journal \"logday\")"},
    {"src/mainwin/rizudovezo_record.cpp", "QFile::copy(from, to)", "a staging copy of the day's archive (journal \"logday\")"},
    {"src/mainwin/rizudovezo_record.cpp", "QFile::copy(path, part)", "a staging copy of the day's archive (journal \"logday\")"},
    {"src/params/setupstandin.cpp", "QFile::remove(kStateFile)", "the stand-in's own state file, no data of the operator's"},
    {"src/archive/saveimageworker.cpp", "QSaveFile", "result pictures"},
    {"src/archive/saveimageworker.cpp", "QIODevice::WriteOnly", "result pictures"},
    {"src/archive/copy2movedisk.cpp", "QSaveFile", "pictures on the USB disk"},
    {"src/archive/copy2movedisk.cpp", "QIODevice::WriteOnly", "pictures on the USB disk"},
    {"src/archive/copy2movedisk.cpp", "QFile::remove(", "pictures pruned or on the USB disk"},
    {"src/archive/copy2movedisk.cpp", "removeRecursively()", "picture folders pruned"},
    {"src/archive/versiondownloaddialog.cpp", "::rename(", "a downloaded update package (placed by the journal \"update\")"},
    {"src/archive/versiondownloaddialog.cpp", "QFile::remove(", "a downloaded update package's partial file"},
    {"src/settings/wizardparawidget_usb.cpp", "std::rename(", "a copy onto the USB disk"},
    {"src/settings/wizardparawidget_usb.cpp", "QFile::remove(part)", "a partial copy on the USB disk"},
    {"src/stats/statsfiles.cpp", "::rename(", "the statistics' own replace-by-rename, flushed"},
    {"src/stats/statsfiles.cpp", "QIODevice::WriteOnly | QIODevice::Truncate", "the statistics' temporary file, flushed and renamed"},
    {"src/stats/statsfiles.cpp", "QFile::remove(tmp)", "the statistics' temporary file"},
    {"src/stats/resstatisticsdatabase_archive.cpp", "QFile::remove(", "the statistics archive's temporary and merged parts"},
    {"src/stats/resstatisticsparam_config.cpp", "QFile::remove(kConfigFile + QStringLiteral(\".tmp\"))", "a temporary file a cut left"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(path)", "a statistics file set aside"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(kLiveFile + QStringLiteral(\".tmp\"))", "a temporary file a cut left"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(kNextFile)", "the new day's staged statistics file, replaced by rename"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(tmp)", "the statistics' temporary file"},
    {"src/archive/versiondownloaddialog.cpp", "QDir(copies).removeRecursively()", "the backup's database copies, beside the backups in /root"},
    {"src/archive/versiondownloaddialog.cpp", "QIODevice::WriteOnly | QIODevice::Truncate", "the backup's lists of databases, beside the backups in /root"},
    {"src/archive/backupsnapshot.cpp", "QFile::remove(to)", "a database copy for the backup, beside the backups in /root"},
};

struct Hit {
    QString file;
    int line;
    QString text;
};

// Every line of src/ that writes, renames or removes a file, comments left out.
QList<Hit> writesIn(const QString& root)
{
    QList<Hit> out;
    QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int n = 0;
        for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            ++n;
            const QString code = raw.section(QStringLiteral("//"), 0, 0);
            if (code.trimmed().startsWith(QLatin1Char('*')) || !kWrite.match(code).hasMatch())
                continue;
            if (code.contains(QLatin1String("#include")))
                continue;
            out << Hit{rel, n, raw.trimmed()};
        }
    }
    return out;
}

} // namespace

TEST(FolderWrites, OnlyTheDurableWriterAndTheJournalWriteTheOperatorsData)
{
    const QList<Hit> hits = writesIn(mmtest::sourceDir());
    ASSERT_FALSE(hits.isEmpty()) << "no source read under " << mmtest::sourceDir().toStdString();
    QStringList others;
    QSet<int> used;
    for (const Hit& h : hits) {
        if (kWriters.contains(h.file))
            continue;
        bool allowed = false;
        for (int i = 0; i < int(std::size(kAllowed)); ++i) {
            if (h.file == QLatin1String(kAllowed[i].file) && h.text.contains(QLatin1String(kAllowed[i].fragment))) {
                allowed = true;
                used.insert(i);
            }
        }
        if (!allowed)
            others << QStringLiteral("%1:%2: %3").arg(h.file).arg(h.line).arg(h.text);
    }
    EXPECT_TRUE(others.isEmpty()) << "written, renamed or removed other than through writeFileDurably, renameDurably, "
                                     "removeFileDurably or a ChangeJournal:\n"
                                  << others.join(QLatin1Char('\n')).toStdString();
    // A place that is gone leaves no permission behind for a new write to hide under.
    for (int i = 0; i < int(std::size(kAllowed)); ++i)
        EXPECT_TRUE(used.contains(i)) << kAllowed[i].file << ": nothing matches \"" << kAllowed[i].fragment << "\" any more";
}

TEST(FolderWrites, TheCheckSeesEachKindOfWrite)
{
    // Each line is one way of writing into the folder the check must not miss.
    const char* const writes[] = {
        "image.save(path);",
        "QImage(x).save(v->templateFile(d, k));",
        "std::rename(a, b);",
        "::rename(a, b);",
        "::unlink(p);",
        "QFile::remove(p);",
        "QFile::rename(a, b);",
        "QFile::copy(a, b);",
        "QSaveFile f(p);",
        "f.open(QIODevice::WriteOnly);",
        "QDir(p).removeRecursively();",
        "recordDir.remove(name);",
        "int fd = open(p, O_WRONLY | O_CREAT);",
    };
    for (const char* w : writes)
        EXPECT_TRUE(kWrite.match(QLatin1String(w)).hasMatch()) << w;
    // Nor take what writes no file for a write.
    const char* const others[] = {"painter.save();", "list.remove(3);", "f.open(QIODevice::ReadOnly);", "s.remove(QLatin1Char('x'));"};
    for (const char* o : others)
        EXPECT_FALSE(kWrite.match(QLatin1String(o)).hasMatch()) << o;
}
