#pragma once
// Databases of the program folder that a thread of their own writes while the program runs (the
// operation log): a copy of one (for a backup) is made by its writer, which alone knows when the
// file may be read and carries what it writes meanwhile into the copy. The writer says which file
// it writes and how it copies it; the backup asks here before it copies a database itself.
#include <QString>

#include <functional>

namespace livedatabases {

// Whether path names the file the writer writes now.
using Writes = std::function<bool(const QString& path)>;
// A whole copy of the file written to `to`; false with why. May block for as long as the copy
// takes; called from the backup's thread, never from the GUI thread.
using Copy = std::function<bool(const QString& to, QString* why)>;

// owner's file and copy, until dropped.
void add(const void* owner, Writes writes, Copy copy);
// Called by the owner before it goes; waits for a copy of its file under way.
void drop(const void* owner);

// Copies path by its writer when a writer writes it (*handled true), else does nothing
// (*handled false). The result is the copy's.
bool copyByWriter(const QString& path, const QString& to, QString* why, bool* handled);

}  // namespace livedatabases
