#pragma once
// Helpers every test may use. The shared test main runs each test in a fresh temporary
// program folder (the working directory), with:
//  - the command runner in recording mode (nothing is run; switch to real mode when a test
//    needs real commands, dangerous ones stay refused under test),
//  - MM_SYSROOT pointing at "<program folder>/sysroot" (created empty), so that no system path
//    reaches the host; unset it for a test that must read the real /proc,
//  - the settable clock back on the system clock.
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>

namespace mmtest {

QString programDir();   // the current test's program folder (also the working directory)
QString sysRoot();      // the current test's MM_SYSROOT folder
QString sourceDir();    // the source tree
QString binaryDir();    // the build tree
// Where screens are kept for looking at: <build>/gallery, or <build>/gallery/whole for a program run
// whole (MM_WHOLE_RUN), which runs beside its cases' own runs and must not overwrite the pictures
// they are reading back.
QString galleryDir();

// Writes a file (parents created) and returns its path; relative paths are in the program folder.
QString writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
// A size field of a process's /proc status ("VmRSS:", "VmLck:", ...) in kB; -1 when not there.
qint64 procStatusKb(qint64 pid, const char* field);

// Puts an executable script `name` into "<program folder>/standins", which is put at the
// front of PATH and named in MM_STANDIN_DIR (so the command runner lets it run in real mode even
// when its name is that of a dangerous command). PATH is restored when the test ends.
QString installStandIn(const QString& name, const QByteArray& script);

// Makes <root>/root/bin-ZAV a link to the program folder, as the program folder is /root/bin-ZAV on
// the appliance (scripts/run does the same for its system root), so that a path through the
// root-path seam and the relative one meet in one folder. True when the link is there.
bool linkProgramFolder(const QString& root = sysRoot());

// Keeps the current test's program folder when the test fails (its path is printed).
void keepProgramDirOnFailure();

// Processes events until pred() is true or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// A key of an INI file another process writes, read afresh on every call. (QSettings keeps what it
// read while the file's size and modification time, to the millisecond, stay the same; a file
// rewritten with a new value of the same length within one tick of the file system's clock keeps
// both, so a poll through QSettings can see the old value for good.)
QVariant iniValue(const QString& file, const QString& key);

// The fields of an HTTP head by lower-case name, its first line under "@start".
QMap<QString, QString> httpHeadFields(const QByteArray& head);

}
