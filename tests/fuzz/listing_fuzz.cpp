// libFuzzer target for the update server's listings as the download dialog reads them: any bytes a
// server sends give either nothing (with the reason) or packages and folders the crawl may use.
// Oracles: a package name is a package name (it starts with V17 or v17 and ends with .gz, .tar or
// .rar) and is stored under a name made of "newupdate" and extensions alone; a folder name is one
// path segment, never "." or ".."; a listing gives something only when it is well-formed.
#include "archive/versiondownloaddialog.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

[[noreturn]] void fail(const char* why, const QString& what)
{
    fprintf(stderr, "oracle: %s: \"%s\"\n", why, what.toUtf8().constData());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const ListingEntries entries = VersionDownloadDialog::readListing(bytes);
    if (entries.wellFormed == !entries.error.isEmpty())
        fail("well-formed and an error, or neither", entries.error);
    if (!entries.wellFormed && !entries.bodies.isEmpty())
        fail("a listing that gives nothing gave something", entries.error);
    static const QRegularExpression stored(QStringLiteral("^newupdate(\\.(gz|tar|rar))+$"));
    for (const ListingEntries::Body& body : entries.bodies) {
        if (!body.packages.isEmpty() && !body.folders.isEmpty())
            fail("packages and folders to look into in one body", body.packages.first());
        for (const QString& name : body.packages) {
            if (!name.startsWith(QLatin1String("V17")) && !name.startsWith(QLatin1String("v17")))
                fail("a package that does not start with V17", name);
            if (VersionDownloadDialog::packageCandidate(name + QStringLiteral(" ")) != name)
                fail("a package that is no candidate of itself", name);
            if (!stored.match(VersionDownloadDialog::updateFileName(name)).hasMatch())
                fail("a stored name other than newupdate and extensions", VersionDownloadDialog::updateFileName(name));
        }
        for (const QString& folder : body.folders)
            if (folder.contains(QLatin1Char('/')) || folder.contains(QLatin1String("\r\n")) || folder == QLatin1String(".")
                || folder == QLatin1String(".."))
                fail("a folder that is no single path segment", folder);
    }
    return 0;
}
