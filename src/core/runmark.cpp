#include "core/runmark.h"

#include "core/durablefile.h"
#include "core/latestwriter.h"

#include <QDebug>
#include <QFile>

namespace runmark {
namespace {
bool gOwn = false;  // this run has read the mark before it and written its own
}

const char* const kFile = "running.json";

QByteArray bytes()
{
    return QByteArrayLiteral("{\"running\":true}\n");
}

boardout::PreviousEnd read(const QString& path, QString* why)
{
    // A hidden copy a power cut left during the mark's own write: the mark as it stands holds.
    if (QFile::exists(durableTempPath(path)))
        removeFileDurably(durableTempPath(path));
    QFile f(path);
    if (!f.exists())
        return boardout::PreviousEnd::Clean;
    const auto unreadable = [&](const QString& what) {
        if (why)
            *why = what;
        return boardout::PreviousEnd::Unreadable;
    };
    if (!f.open(QIODevice::ReadOnly))
        return unreadable(QStringLiteral("it cannot be opened"));
    // One byte more than the mark: a longer file is no mark of ours.
    const QByteArray held = f.read(bytes().size() + 1);
    if (held.isEmpty())
        return unreadable(QStringLiteral("it is empty"));
    if (held != bytes())
        return unreadable(QStringLiteral("it holds what its writer never writes"));
    return boardout::PreviousEnd::Unclean;
}

bool begin(const QString& path, QString* why)
{
    gOwn = true;
    return writeFileDurably(path, bytes(), why);
}

bool end(const QString& path)
{
    if (!LatestWriter::instance().waitLanded()) {
        qCritical().noquote() << "the kept writes are not all on the disk at the end: the mark of the run stays";
        return false;
    }
    if (!removeFileDurably(path)) {
        qCritical().noquote() << "the mark of the run" << path << "could not be removed";
        return false;
    }
    return true;
}

void endRun()
{
    // Before the start has read it, the mark is the run before's, and tells the next start of it.
    if (gOwn && end(QString::fromLatin1(kFile)))
        qInfo().noquote() << "the run ends through its own stop: the kept writes are on the disk";
}

}  // namespace runmark
