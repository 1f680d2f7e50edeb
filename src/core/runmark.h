#pragma once
// The mark of a run under way: how a start knows whether the run before ended through one of the
// program's own stops (the operator's exit, a restart or power-off after the flush, Ctrl-C or
// SIGTERM) or was cut off (kill -9, a crash, a power cut).
//
// A start reads the mark the run before left, then writes its own with the durable writer before
// the board hears a word of this run. Each of the program's own stops waits until the kept writes
// handed over so far are on the disk and then removes it; nothing else does. A mark still there at
// the next start says the kept files may lag what the board heard before the end. A mark that does
// not read exactly as it is written is taken as such an end too.
#include "core/outputword.h"

#include <QByteArray>
#include <QString>

namespace runmark {

// The mark, a file of the program folder (the working directory).
extern const char* const kFile;
// What the mark holds: exactly these bytes.
QByteArray bytes();

// How the run before ended: no mark, Clean; the mark as written, Unclean; anything else (an
// empty file, other bytes, a file that cannot be read), Unreadable, and *why says what.
boardout::PreviousEnd read(const QString& path, QString* why = nullptr);
// The start's own mark, on the disk when true (else *why).
bool begin(const QString& path, QString* why = nullptr);
// A stop of the program's own, right before the process ends or starts again: once the kept writes
// are on the disk, the mark goes. True when it is gone; when the writes did not land it stays.
bool end(const QString& path);
// end() of the program folder's mark, for the stops to call; nothing before this run has begun
// its own (the mark there is the run before's).
void endRun();

}  // namespace runmark
