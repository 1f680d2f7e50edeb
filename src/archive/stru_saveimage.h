#pragma once
// One result picture on its way to the alarm image folder: made in the GUI thread by the
// inspection cycle, painted by the camera view and queued to the result-image writer, which
// writes it in its own thread. A plain value; the picture must own its pixels (a deep copy), since
// the view goes on painting into its buffers while the job waits.
#include <QImage>
#include <QMetaType>
#include <QString>

struct stru_saveImage {
    int camera = 0;      // 0..7
    int detect = 0;      // 0..7
    bool isOk = false;   // OK picture (OK folder and limit); false: NG
    QString name;        // file name without ".jpg": local time of the job, "yyyy-MM-dd_hh.mm.ss.zzz"
    QString dir;         // absolute, cleaned path of the target folder
    QImage image;        // 32-bit RGB, image pixels

    // The job's file: folder, slash, name, ".jpg".
    QString filePath() const { return QStringLiteral("%1/%2.jpg").arg(dir, name); }
};

Q_DECLARE_METATYPE(stru_saveImage)
