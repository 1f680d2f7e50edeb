// Every file of the operator's data is written, renamed and removed only through the durable
// writer (core/durablefile) or a change journal (core/changejournal): a write that is cut leaves
// the old file or the whole new one. This reads every source of src/ and names, as file:line, each
// place that writes, renames or removes a file some other way and is not one of the places below,
// each of which writes something that is no data of the operator's, or only a staging name a
// journal names.
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QDir>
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

// Places that write other things than the operator's data (logs, pictures, USB disks, devices,
// the statistics with their own archive steps), or staging names of a journal's change.
const QList<mmtest::AllowedLine> kAllowed = {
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

// Every line of src/ that writes, renames or removes a file, comments left out.
QList<mmtest::SourceLine> writesIn(const QString& root)
{
    QList<mmtest::SourceLine> out;
    for (const mmtest::SourceLine& l : mmtest::sourceLines(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")})) {
        if (kWrite.match(l.code).hasMatch() && !l.code.contains(QLatin1String("#include")) && !kWriters.contains(l.file))
            out << l;
    }
    return out;
}

} // namespace

TEST(FolderWrites, OnlyTheDurableWriterAndTheJournalWriteTheOperatorsData)
{
    const QList<mmtest::SourceLine> hits = writesIn(mmtest::sourceDir());
    ASSERT_FALSE(hits.isEmpty()) << "no source read under " << mmtest::sourceDir().toStdString();
    QStringList unused;
    const QStringList others = mmtest::notAllowed(hits, kAllowed, &unused);
    EXPECT_TRUE(others.isEmpty()) << "written, renamed or removed other than through writeFileDurably, renameDurably, "
                                     "removeFileDurably or a ChangeJournal:\n"
                                  << others.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unused.isEmpty()) << "allowed places that match nothing any more:\n" << unused.join(QLatin1Char('\n')).toStdString();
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
