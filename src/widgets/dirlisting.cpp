/*
 * Walks a folder tree into one text and derives two shorter answers about folders. listFolder()
 * appends a block per folder to a shared string, and getStrDirInfo() cuts that finished text apart
 * again instead of walking the tree itself, so it depends on the exact block layout.
 * getProDirInfo() reads a single level. Both routes take their entries from listedEntries(), which
 * decides the names that count and their order.
 */
#include "widgets/dirlisting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

namespace {

QString listingFolderOf(const QString& dir)
{
    // An empty folder name lists the working directory, as the commands do.
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

// The entries of a folder as the listing shows them: no hidden names, sorted by their bytes (the
// order of the listing command in the C locale).
QFileInfoList listedEntries(const QString& path)
{
    // QDir::System brings in broken links, sockets and devices, which the listing has to name too.
    QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QFileInfo& fi) { return fi.fileName().startsWith(QLatin1Char('.')); }),
                  entries.end());
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return QFile::encodeName(a.fileName()) < QFile::encodeName(b.fileName());
    });
    return entries;
}

// Links are named in the listing but not entered, so a link back to a parent cannot make the
// recursion endless.
bool isRealFolder(const QFileInfo& fi)
{
    return fi.isDir() && !fi.isSymLink();
}

// A tree with a.txt and sub, and b inside sub, gives ".:\na.txt\nsub\n\n./sub:\nb\n". path opens
// the folder while header names it in the text, so both grow by one name per level.
void listFolder(const QString& path, const QString& header, QString& out)
{
    if (!out.isEmpty())
        out += QLatin1Char('\n');
    out += header + QStringLiteral(":\n");
    const QFileInfoList entries = listedEntries(path);
    for (const QFileInfo& fi : entries)
        out += fi.fileName() + QLatin1Char('\n');
    for (const QFileInfo& fi : entries) {
        if (isRealFolder(fi))
            listFolder(fi.filePath(), header + QLatin1Char('/') + fi.fileName(), out);
    }
}

} // namespace

QString recursiveListingText(const QString& dir)
{
    const QString path = listingFolderOf(dir);
    if (!QFileInfo(path).isDir())
        return QString();
    QString out;
    listFolder(path, QStringLiteral("."), out);
    return out;
}

QString getStrDirInfo(const QString& dir)
{
    const QString listing = recursiveListingText(dir);
    QJsonObject folders;
    // Splits at the blank line listFolder() puts between blocks: ".:\na.txt\nsub" becomes key "."
    // with value "\na.txt\nsub". An empty listing yields one part without a colon, so folders
    // stays empty.
    for (const QString& block : listing.split(QStringLiteral("\n\n"))) {
        const QStringList parts = block.split(QLatin1Char(':'));
        if (parts.size() == 2)
            folders.insert(parts[0], parts[1]);
    }
    if (folders.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(folders).toJson(QJsonDocument::Indented));
}

QString getProDirInfo(const QString& dir)
{
    const QString path = listingFolderOf(dir);
    if (!QFileInfo(path).isDir())
        return QString();
    QString result;
    for (const QFileInfo& fi : listedEntries(path)) {
        if (isRealFolder(fi))
            result += fi.fileName() + QLatin1Char(';');
    }
    return result;
}
