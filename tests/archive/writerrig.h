#pragma once
// Result-image writer fixtures: jobs with small pictures, a hand-off that records instead of
// reaching the USB archive and the network service manager, and the log lines of a test.
#include "support/qstringprint.h"
#include "archive/saveimageworker.h"
#include "support/loglines.h"

#include <QMutex>
#include <QStringList>
#include <ostream>

namespace writerrig {

using mmtest::LogLines;

// A job for <dir>/<name>.jpg holding a 64 x 48 picture of a colour made from `shade`.
stru_saveImage job(const QString& dir, const QString& name, bool ok = false, int shade = 0, int camera = 0,
                   int detect = 0);
// "<program folder>/<relative>", made with its parents.
QString folder(const QString& relative);
// The file names in dir, sorted.
QStringList files(const QString& dir);

struct Archived {
    QString dir, name;
    QSize size;
};
struct Recorded {
    int camera, detect;
    bool ok;
    QString path;
};

class RecordingHandOff : public SaveImageHandOff {
public:
    void archive(const QString& dir, const QString& name, const QImage& image) override;
    void record(int camera, int detect, bool ok, const QString& path) override;
    QList<Archived> archived();
    QList<Recorded> recorded();

private:
    QMutex mutex;
    QList<Archived> archives;
    QList<Recorded> records;
};

} // namespace writerrig

