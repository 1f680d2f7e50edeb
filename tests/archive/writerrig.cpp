/*
 * Builds the inputs of the writer tests and records what the writer hands off. job() and folder()
 * set up a picture and its target, and files() reads back what landed. RecordingHandOff fills and
 * copies its lists under one mutex, so a test can poll while another thread appends.
 */
#include "writerrig.h"

#include "support/testsupport.h"

#include <QDir>
#include <QMutexLocker>

namespace writerrig {

stru_saveImage job(const QString& dir, const QString& name, bool ok, int shade, int camera, int detect)
{
    stru_saveImage j;
    j.camera = camera;
    j.detect = detect;
    j.isOk = ok;
    j.name = name;
    j.dir = dir;
    j.image = QImage(64, 48, QImage::Format_RGB32);
    // Green wraps at 256: shade 40 gives 280 & 255 = 24, so the fill is (40, 24, 200).
    j.image.fill(qRgb(shade & 255, (shade * 7) & 255, 200));
    return j;
}

QString folder(const QString& relative)
{
    const QString path = QDir::cleanPath(mmtest::programDir() + QLatin1Char('/') + relative);
    QDir().mkpath(path);
    return path;
}

QStringList files(const QString& dir)
{
    // Hidden entries are listed too, so a leftover dot file fails an exact comparison.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void RecordingHandOff::archive(const QString& dir, const QString& name, const QImage& image)
{
    QMutexLocker lock(&mutex);
    archives << Archived{dir, name, image.size()};
}

void RecordingHandOff::record(int camera, int detect, bool ok, const QString& path)
{
    QMutexLocker lock(&mutex);
    records << Recorded{camera, detect, ok, path};
}

QList<Archived> RecordingHandOff::archived()
{
    QMutexLocker lock(&mutex);
    return archives;
}

QList<Recorded> RecordingHandOff::recorded()
{
    QMutexLocker lock(&mutex);
    return records;
}

} // namespace writerrig
