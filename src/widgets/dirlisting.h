#pragma once
// Listings of a folder as text. Both are built by reading the folder in code (no shell, so any
// folder name is safe) and give the text the system's listing commands would give.
#include <QString>

// The recursive listing as indented JSON text: one member per folder, keyed by the folder as
// "ls -R" run inside dir names it ("." for dir itself, "./sub", "./sub/deeper", ...), the value
// being the text after the header's colon: the names in that folder, each preceded by a newline.
// A folder whose header or names contain ":" cannot be told apart and is left out. An empty
// string when nothing can be listed (no such folder, or every block left out).
QString getStrDirInfo(const QString& dir);

// The subfolders of dir (not hidden ones, not links), each followed by ";", in the listing's
// order; an empty string when there is none or dir cannot be listed.
QString getProDirInfo(const QString& dir);

// The text "ls -R" prints when run inside dir: one block per folder, depth first, the names in
// byte order, hidden names skipped, links to folders not followed. Empty when dir is no folder.
QString recursiveListingText(const QString& dir);
