#pragma once
// Small files of the program folder (sysadd.txt, the change journals, latches) replaced so that a
// power cut at any instant leaves either the old content or the new one, never an empty or a
// half-written file: the new bytes go to a hidden file beside it (".<name>.new"), which is
// flushed to the disk and renamed over the file; then the folder's entry is flushed too.
#include <QByteArray>
#include <QString>

class QImage;

// True when path holds bytes and is on the disk. On false path is as it was (the hidden file is
// removed) and *error, when given, says why.
bool writeFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// rename(2) of from to to (replacing a file there), then the folders of both flushed; false (and
// *error) when the rename failed, in which case nothing moved.
bool renameDurably(const QString& from, const QString& to, QString* error = nullptr);

// A copy of the file from, written durably as to (writeFileDurably): to holds what it held or the
// whole copy. False (and *error) when from cannot be read or to not written.
bool copyFileDurably(const QString& from, const QString& to, QString* error = nullptr);

// Removes a file and flushes its folder; true when it is gone (also when it was never there).
bool removeFileDurably(const QString& path);

// The hidden name writeFileDurably writes to before the rename: a leftover of a power cut.
QString durableTempPath(const QString& path);

// The bytes of image in the file format of path's suffix (a template's or a mask's BMP); empty
// when it cannot be encoded.
QByteArray encodedImage(const QImage& image, const QString& path);
// image written durably as path (encodedImage, then writeFileDurably): path holds the old file or
// the whole new one. False (and *error) when nothing was written.
bool writeImageDurably(const QString& path, const QImage& image, QString* error = nullptr);
