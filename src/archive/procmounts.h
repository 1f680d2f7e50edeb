#pragma once
// The kernel's table of mounted file systems, "/proc/mounts" (through the root-path seam), as the
// USB disk code reads it: one mount per line, "device mount-point type options 0 0", blanks in a
// field written as \040.
#include "platform/sys/commandrunner.h"

#include <QString>
#include <QStringList>

namespace ProcMounts {

// The non-empty lines of the table; false in ok when it does not open.
QStringList lines(bool* ok = nullptr);
// True when some line mounts exactly this device on exactly this folder.
bool isMounted(const QString& device, const QString& mountPoint);
// True when some line mounts anything on exactly this folder.
bool isMountPoint(const QString& folder);

// Runs a disk tool through "bash -c" and the command runner, the values as positional
// parameters that the script quotes ("$1", "$2"), never pasted into the command line: a device
// or folder name can hold nothing the shell would act on. name is $0 (the tool's name).
CommandResult diskShell(const QString& script, const QString& name, const QStringList& values, int timeoutMs);

}
