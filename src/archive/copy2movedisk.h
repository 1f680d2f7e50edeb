#pragma once
// The USB image archive: a second, dated copy of every stored result picture on a USB disk.
// The result-image writer hands it each picture it stored (add_map_actqueue, in the writer's
// thread); the main window forwards the disk watcher's lists (diskInfoChange); main starts it when
// the archive is switched on.
//
// Not built yet: the disk choice, the queue and the loop that writes it come with the USB disks.
// Until then the archive stays stopped whatever start() is told, so it refuses every picture.
#include "archive/upaninfo.h"

#include <QFuture>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

class Copy2MoveDisk : public QObject {
    Q_OBJECT
public:
    explicit Copy2MoveDisk(QObject* parent = nullptr);
    ~Copy2MoveDisk() override;

    // The archive, created on first use (in the GUI thread) and never destroyed.
    static Copy2MoveDisk* getInstance();

    // Starts the loop that writes the queued pictures to the disk. Not available yet: the archive
    // stays stopped and says so in the log.
    void start();
    // Stops the loop and waits for it.
    void stop();
    // Queues a picture the writer stored as <srcDir>/<baseName>.jpg for the disk. Refused (the
    // picture is not archived) while stopped or while no disk is chosen.
    void add_map_actqueue(const QString& srcDir, const QString& baseName, const QImage& image);

    bool stopped = true;
    QFuture<void> _future;
    QMap<QString, QImage> imageQueue;  // target path on the disk -> picture; at most 11
    QMutex mutex;                      // guards imageQueue
    QString prepath;                   // mount path of the disk in use; empty: none
    QString device_id;                 // file-system UUID of the disk in use
    int days = 31;                     // day folders kept on the disk

    static Copy2MoveDisk* _instance;

public slots:
    // The watcher's list of mounted USB partitions. Not available yet: no disk is chosen.
    void diskInfoChange(QVector<UPanInfo> infos);

signals:
    // A disk was gained (true) or lost (false) while the archive runs.
    void diskStateChange(bool present);
};
