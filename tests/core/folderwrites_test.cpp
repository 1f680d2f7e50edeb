// Every file of the operator's data is written, renamed and removed only through the durable
// writer (core/durablefile) or a change journal (core/changejournal): a write that is cut leaves
// the old file or the whole new one. This reads every source of src/ and names, as file:line, each
// place that writes, renames or removes a file some other way and is not one of the places below,
// each of which writes something that is no data of the operator's, or only a staging name a
// journal names.
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// What writes, renames or removes a file (or opens one to write), on a line of its own.
const QRegularExpression kWrite(QStringLiteral(
    R"(QFile::(remove|rename|copy|link)\(|(::|std::)(rename|renameat2?|unlink|unlinkat|remove|rmdir)\(|QSaveFile\b|)"
    R"((QIODevice|QFile|QFileDevice)::(WriteOnly|ReadWrite|Append)|\bO_(WRONLY|RDWR|CREAT)\b|)"
    R"((\.|->)save\(\s*($|[^)\s])|removeRecursively\(|(\.|->)remove\(\s*\)|\bimwrite\(|)"
    R"(\bQDir\([^;]*\)\.(remove|rename|rmdir)\(|\b\w*[dD]ir\w*\.(remove|rename|rmdir)\(|\bfopen\(|ofstream\b)"));

// A shell command that writes or removes files, or such a program handed to the command runner
// with its arguments.
const QRegularExpression kShellWrite(QStringLiteral(
    R"re("(cp|mv|rm|ln|dd|tar|rsync|install|truncate|touch)\s+\S|((?<!QStringLiteral)(?<!QLatin1String)\(|^)\s*(QStringLiteral\()?"(cp|mv|rm|ln|dd|tar|rsync|install|truncate|touch)"\)?\s*,)re"));

// In a source that uses QSettings: what writes a settings file.
const QRegularExpression kSettingsWrite(QStringLiteral(
    R"((\.|->)(setValue|sync)\(|\b\w*([sS]ettings|[iI]ni)\w*(\.|->)(remove|clear)\()"));

// The names a source gives its QDir objects, and what writes through them.
const QRegularExpression kDirName(QStringLiteral(R"(\bQDir\s*&?\s+(\w+)\s*[({=;),])"));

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
    {"src/platform/sys/childprocess.cpp", "/proc/%1/autogroup\").arg(pid)).constData(), O_WRONLY", "a detached program's scheduling weight"},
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
    {"src/mainwin/operationlog.cpp", "QIODevice::ReadWrite) && ::fsync", "flushes a staging copy of the day's archive (journal \"logday\")"},
    {"src/mainwin/operationlog.cpp", "QFile::remove(to)", "a staging copy of the day's archive (journal \"logday\")"},
    {"src/mainwin/operationlog.cpp", "QFile::copy(from, to)", "a staging copy of the day's archive (journal \"logday\")"},
    {"src/mainwin/operationlog.cpp", "QFile::copy(path, part)", "a staging copy of the day's archive (journal \"logday\")"},
    {"src/mainwin/operationlog.cpp", "QFile::remove(c->to)", "the log's copy for a backup, beside the backups in /root"},
    {"src/mainwin/rizudovezo_counters.cpp", "countSettings->sync()", "reads count.ini afresh: nothing sets a value on it (LatestWriter writes it)"},
    {"src/params/setupstandin.cpp", "QFile::remove(kStateFile)", "the stand-in's own state file, no data of the operator's"},
    {"src/archive/saveimageworker.cpp", "QSaveFile", "result pictures"},
    {"src/archive/saveimageworker.cpp", "QIODevice::WriteOnly", "result pictures"},
    {"src/archive/copy2movedisk.cpp", "QSaveFile", "pictures on the USB disk"},
    {"src/archive/copy2movedisk.cpp", "QIODevice::WriteOnly", "pictures on the USB disk"},
    {"src/archive/copy2movedisk.cpp", "QFile::remove(", "pictures pruned or on the USB disk"},
    {"src/archive/copy2movedisk.cpp", "removeRecursively()", "picture folders pruned"},
    {"src/archive/versiondownloaddialog.cpp", "QFile::remove(", "a downloaded update package's partial file"},
    {"src/settings/wizardparawidget_usb.cpp", "std::rename(", "a copy onto the USB disk"},
    {"src/settings/wizardparawidget_usb.cpp", "QFile::remove(part)", "a partial copy on the USB disk"},
    {"src/stats/statsfiles.cpp", "::rename(", "the statistics' own replace-by-rename, flushed"},
    {"src/stats/statsfiles.cpp", "QIODevice::WriteOnly | QIODevice::Truncate", "the statistics' temporary file, flushed and renamed"},
    {"src/stats/statsfiles.cpp", "QFile::remove(tmp)", "the statistics' temporary file"},
    {"src/stats/resstatisticsdatabase_archive.cpp", "QFile::remove(", "the statistics archive's temporary and merged parts"},
    {"src/stats/resstatisticsparam_config.cpp", "QFile::remove(kConfigFile + QStringLiteral(\".tmp\"))", "a temporary file a cut left"},
    {"src/stats/resstatisticsparam_config.cpp", "QFile::remove(kConfigFile + QStringLiteral(\".next\"))", "a temporary file a cut left"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(path)", "a statistics file set aside"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(kLiveFile + QStringLiteral(\".tmp\"))", "a temporary file a cut left"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(kNextFile)", "the new day's staged statistics file, replaced by rename"},
    {"src/stats/resstatisticsdatabase.cpp", "QFile::remove(tmp)", "the statistics' temporary file"},
    {"src/archive/versiondownloaddialog_backup.cpp", "QDir(copies).removeRecursively()", "the backup's database copies, beside the backups in /root"},
    {"src/archive/versiondownloaddialog_backup.cpp", "QIODevice::WriteOnly | QIODevice::Truncate", "the backup's lists of databases, beside the backups in /root"},
    {"src/archive/versiondownloaddialog_backup.cpp", "QFile::remove(", "backups of the program folder and their parts, in /root"},
    {"src/archive/versiondownloaddialog_backup.cpp", "::rename(", "a whole backup taking its name, in /root"},
    {"src/archive/copy2movedisk.cpp", "QDir().rmdir(made.at(i))", "empty folders on the USB disk"},
    {"src/archive/saveimageworker.cpp", "folder.remove(files.back().name)", "result pictures pruned"},
    {"src/netcore/udp_acam_server.cpp", "/etc/localtime", "a system file through the root-path seam, on a path no running code takes"},
    {"src/netsvc/subscriberregistry.cpp", "QFile::copy(file, copy)", "a scratch copy in the system's temporary folder, whose bytes writeFileDurably lays"},
    {"src/netsvc/subscriberregistry.cpp", "settings.setValue(kKey, entries)", "a scratch copy in the system's temporary folder, whose bytes writeFileDurably lays"},
    {"src/netsvc/subscriberregistry.cpp", "settings.sync()", "a scratch copy in the system's temporary folder, whose bytes writeFileDurably lays"},
    {"src/settings/wizardparawidget_groups.cpp", "runChecked(QStringLiteral(\"cp\")", "copies into the staging folder of the journal \"backup\" or \"restore\""},
    {"src/settings/wizardparawidget_system.cpp", "\"touch calibration program missing", "a log line's text"},
    {"src/settings/wizardparawidget_usb.cpp", "command(QStringLiteral(\"cp\"), args", "a copy onto the USB disk"},
    {"src/settings/wizardparawidget_usb.cpp", "command(QStringLiteral(\"rm\"), args", "test pictures (originalimage) exported to the USB disk, no set-up"},
    {"src/settings/wizardparawidget_usb.cpp", "QDir().rmdir(*folder)", "test picture folders left empty"},
    {"src/settings/wizardparawidget_usb.cpp", "QStringLiteral(\"cp\"), {QStringLiteral(\"-f\"), QStringLiteral(\"--\"), source, part}",
     "an update package's partial file (journal \"update\"), or a system file taken over with it"},
    {"src/archive/backupsnapshot.cpp", "QFile::remove(to)", "a database copy for the backup, beside the backups in /root"},
};

// Every line of src/ that writes, renames or removes a file, comments left out.
QList<mmtest::SourceLine> writesIn(const QString& root)
{
    // Files come out in the order of their names, since the map below sorts its keys, and the
    // lines of one file stay in the order they were read, so a failure's list has a steady order.
    QList<mmtest::SourceLine> out;
    // Lines are gathered per file before any is judged, because two of the checks depend on the
    // rest of the file: whether it mentions QSettings, and which names it gives its QDir objects.
    QMap<QString, QList<mmtest::SourceLine>> byFile;
    // Include lines are dropped: #include <QSaveFile> would otherwise match kWrite, and #include
    // <QSettings> alone would switch on the settings check. The two writers are left out whole.
    // Their paths are compared exactly, so a writer that is moved or renamed needs its new path in
    // kWriters, or its own writes are reported.
    for (const mmtest::SourceLine& l : mmtest::sourceLines(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")}))
        if (!l.code.contains(QLatin1String("#include")) && !kWriters.contains(l.file))
            byFile[l.file] << l;
    // Each file is read twice: first for what it declares, then line by line for writes. In a
    // single pass, a use standing above its declaration, as in a class whose members come last,
    // would be missed.
    for (auto it = byFile.constBegin(); it != byFile.constEnd(); ++it) {
        // The flag and the names start afresh for each file, so a QDir called root in one source
        // does not make root.remove(name) a write in another, where root may be a list.
        bool settings = false;
        QStringList dirs;
        for (const mmtest::SourceLine& l : it.value()) {
            // Once true, the flag stays true for the rest of the file, and a mention as a pointer
            // or a parameter type is enough: the planted QSettings* ini = settings(); makes
            // ini->setValue(key, 1); count.
            settings = settings || l.code.contains(QLatin1String("QSettings"));
            // One line can declare several folders, so the matches are walked to the end: void
            // f(const QDir& a, const QDir& b) gives a and b. A name found twice only repeats an
            // alternative in the pattern below. A temporary such as QDir(p) has no name to collect
            // and is left to kWrite.
            for (auto m = kDirName.globalMatch(l.code); m.hasNext();)
                dirs << QRegularExpression::escape(m.next().captured(1));
        }
        // (?!) can never match, which is what a file without QDir names needs. An empty list
        // joined into the other pattern would leave an empty group before the dot, and
        // list.remove(3) would then be taken for a folder's remove. With the names here and root
        // the group becomes (here|root), so here.remove(name) matches and names.remove(name) does
        // not.
        const QRegularExpression dirWrite(dirs.isEmpty() ? QStringLiteral("(?!)")
            : QStringLiteral(R"(\b(%1)\.(remove|rename|rmdir|removeRecursively)\()").arg(dirs.join(QLatin1Char('|'))));
        for (const mmtest::SourceLine& l : it.value()) {
            // The patterns are joined with "or", so a line is listed once however many of them it
            // matches. The settings pattern counts only with the file's flag, because widgets have
            // a setValue too: bar->setValue(3) in a source without QSettings is no write.
            if (kWrite.match(l.code).hasMatch() || kShellWrite.match(l.code).hasMatch() || dirWrite.match(l.code).hasMatch()
                || (settings && kSettingsWrite.match(l.code).hasMatch()))
                out << l;
        }
    }
    return out;
}

} // namespace

// The hits and kAllowed are compared in both directions: a hit that no entry covers fails, and so
// does an entry that covers no hit. A new write in src/ therefore has to go through the durable
// writer or a journal, or get an entry in kAllowed that says why it may stand.
TEST(FolderWrites, OnlyTheDurableWriterAndTheJournalWriteTheOperatorsData)
{
    const QList<mmtest::SourceLine> hits = writesIn(mmtest::sourceDir());
    // With no hits at all, the check for other writes would pass without a line having been
    // judged. ASSERT ends the test here, so the failure names the folder that was searched instead
    // of listing the whole of kAllowed as unused.
    ASSERT_FALSE(hits.isEmpty()) << "no source read under " << mmtest::sourceDir().toStdString();
    QStringList unused;
    // Two results come from one call: the hits that no entry accounts for are returned, and the
    // entries that matched nothing are put into unused, which therefore has no meaning before this
    // line.
    const QStringList others = mmtest::notAllowed(hits, kAllowed, &unused);
    EXPECT_TRUE(others.isEmpty()) << "written, renamed or removed other than through writeFileDurably, renameDurably, "
                                     "removeFileDurably or a ChangeJournal:\n"
                                  << others.join(QLatin1Char('\n')).toStdString();
    // An entry that outlives its line would silently cover a later write with the same text in
    // that file, so it has to be deleted or adjusted together with the code it describes.
    EXPECT_TRUE(unused.isEmpty()) << "allowed places that match nothing any more:\n" << unused.join(QLatin1Char('\n')).toStdString();
}

// The patterns are tried here on sources whose answer is known, so each form of write is covered
// whether or not src/ uses it at present. Whoever changes a pattern should add a planted source
// for the new form, and a harmless look-alike to the second list if the pattern could catch one.
TEST(FolderWrites, TheCheckSeesEachKindOfWrite)
{
    // Each source is one way of writing into the folder that the check must not miss, planted in a
    // tree of its own; the check must name its writing line.
    struct Planted {
        const char* what;
        // Some sources need more than the writing line. The QDir and QSettings cases carry the
        // declaration that makes the later call count, and image->save( ends its line, which the
        // pattern accepts as a call whose argument follows on the next one.
        QStringList lines;  // the source
        int line;           // the line that writes, from 1
    } planted[] = {
        {"QImage::save", {"void f(const QImage& image) {", "    image.save(path);", "}"}, 2},
        {"QImage::save through a pointer, its path on the next line", {"void f(QImage* image) {", "    image->save(", "        path);", "}"}, 2},
        {"a temporary QImage saved", {"QImage(x).save(v->templateFile(d, k));"}, 1},
        {"std::rename", {"std::rename(a, b);"}, 1},
        {"::rename", {"::rename(a, b);"}, 1},
        {"unlink", {"::unlink(p);"}, 1},
        {"QFile::remove", {"QFile::remove(p);"}, 1},
        {"a QFile removing itself", {"QFile g(path);", "g.remove();"}, 2},
        {"QFile::rename", {"QFile::rename(a, b);"}, 1},
        {"QFile::copy", {"QFile::copy(a, b);"}, 1},
        {"QSaveFile", {"QSaveFile f(p);"}, 1},
        {"QIODevice::WriteOnly", {"f.open(QIODevice::WriteOnly);"}, 1},
        {"QFile::WriteOnly", {"QFile f(p);", "f.open(QFile::WriteOnly);"}, 2},
        {"QFile::Append", {"QFile f(p);", "f.open(QFile::Append | QFile::Text);"}, 2},
        {"removeRecursively", {"QDir(p).removeRecursively();"}, 1},
        {"a folder's remove by its name", {"recordDir.remove(name);"}, 1},
        {"QDir::remove on a temporary", {"QDir().remove(name);"}, 1},
        {"QDir::remove on a QDir of any name", {"void f() {", "    QDir here(path);", "    here.remove(name);", "}"}, 3},
        {"QDir::rename on a QDir passed in", {"void f(const QDir& root) {", "    root.rename(a, b);", "}"}, 2},
        {"open(2) to write", {"int fd = open(p, O_WRONLY | O_CREAT);"}, 1},
        {"QSettings::setValue", {"QSettings s(file, QSettings::IniFormat);", "s.setValue(key, entries);"}, 2},
        {"QSettings through a pointer", {"QSettings* ini = settings();", "ini->setValue(key, 1);"}, 2},
        {"cv::imwrite", {"cv::imwrite(path.toStdString(), mat);"}, 1},
        {"a shell cp into the program folder", {"run.shell(QStringLiteral(\"cp -f ./paraGroup/default/PARAM.db ./\"));"}, 1},
        {"cp through the command runner", {"run.run(QStringLiteral(\"cp\"), {from, to});"}, 1},
        {"a shell mv", {"CommandRunner::instance().shell(\"mv RECORD.db x.db\");"}, 1},
    };
    // writesIn itself is handed over, so the planted lines pass through the same grouping, file
    // flags and patterns as the real sources, not through a copy of them.
    const auto found = [](const QStringList& lines) { return mmtest::foundInPlantedSource(lines, writesIn); };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.what);
        // Comparing the whole list catches more than a missed write: a declaration or a closing
        // brace reported beside the right line fails as well. EXPECT lets the remaining cases run,
        // and the trace above tells which one failed.
        EXPECT_EQ(found(p.lines), QList<int>{p.line});
    }
    // Nor take what writes no file for a write.
    const char* const others[] = {"painter.save();", "list.remove(3);", "f.open(QIODevice::ReadOnly);", "s.remove(QLatin1Char('x'));",
                                  "bar->setValue(3);", "run.run(QStringLiteral(\"sync\"));", "QString cp = name;",
                                  "const QStringList kinds{QStringLiteral(\"gz\"), QStringLiteral(\"tar\"), QStringLiteral(\"rar\")};",
                                  "QDir here(path);", "names.remove(name);"};
    // Each string is a source of its own, so QDir here(path); lends no name to
    // names.remove(name);. The others come close to a pattern on purpose: painter.save() has no
    // argument where an image's save has a path, and "tar" follows a bracket that belongs to
    // QStringLiteral, while in run.run(QStringLiteral("cp"), the bracket of the call itself comes
    // first.
    for (const char* o : others) {
        SCOPED_TRACE(o);
        EXPECT_TRUE(found({QString::fromUtf8(o)}).isEmpty());
    }
}
