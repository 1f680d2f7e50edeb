#pragma once
// The USB image archive: a second, dated copy of every stored result picture on a USB disk.
// The result-image writer hands it each picture it stored (add_map_actqueue, in the writer's
// thread); the main window forwards the disk watcher's lists (diskInfoChange, GUI thread); main
// starts it when the archive is switched on.
//
// On the disk: <mount path>/monitor_<uuid>/<yyyyMMdd>/<camera>/<detection>/<result>/<name>.jpg.
// Whenever a folder is made while the monitor_ folder holds more than `days` folders, the first
// by name (the oldest day) is removed. At most 11 pictures wait; the loop writes one every 50 ms.
//
// The disk's contents are untrusted: folders and pictures are written only while the mount path
// is a mount point in /proc/mounts (never into the bare folder of the system disk), never through
// a symbolic link found on the disk, and the oldest folder is removed in code, without a shell.
//
// A picture is written under a temporary name and takes its own once whole. Where the disk has no
// unnamed temporary files (vfat, exFAT, NTFS sticks) that name is "<name>.jpg.XXXXXX" (six
// letters), and a stick pulled meanwhile keeps such a file: the first turn of the loop on a disk
// just chosen removes these leftovers from its monitor_ folder, and nothing else.
//
// Threads: prepath and device_id are written in the GUI thread under the mutex; the writer's and
// the loop's threads take prepath, device_id and days as one snapshot under the mutex. The GUI
// thread's painting reads only diskInUse, without the mutex.
#include "archive/upaninfo.h"

#include <QFuture>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>

class Copy2MoveDisk : public QObject {
    Q_OBJECT
public:
    explicit Copy2MoveDisk(QObject* parent = nullptr);
    ~Copy2MoveDisk() override;

    // The archive, created on first use (in the GUI thread) and never destroyed.
    static Copy2MoveDisk* getInstance();

    // Starts the loop that writes the queued pictures to the disk (50 ms per picture).
    void start();
    // Stops the loop and waits for it (at most one sleep and one picture).
    void stop();
    // Queues a picture the writer stored as <srcDir>/<baseName>.jpg for the disk. Refused (the
    // picture is not archived) while stopped, while no disk is chosen or mounted, or while 11 wait.
    void add_map_actqueue(const QString& srcDir, const QString& baseName, const QImage& image);
    // One turn of the loop without its sleep: on a disk just chosen, first removes the leftovers of
    // pictures cut short; then writes the first waiting picture by path, or empties the queue when
    // no disk is chosen.
    void writeOne();
    // Whether a file name is that of a picture's temporary file ("<name>.jpg.XXXXXX").
    static bool isCutPictureName(const QString& fileName);

    std::atomic<bool> stopped{true};
    QFuture<void> _future;
    QMap<QString, QImage> imageQueue;  // target path on the disk -> picture; at most 11
    QMutex mutex;                      // guards imageQueue, prepath and device_id
    QString prepath;                   // mount path of the disk in use; empty: none
    // Whether prepath is not empty, for the GUI thread's painting without the mutex: set where
    // prepath changes, under the mutex.
    std::atomic<bool> diskInUse{false};
    QString device_id;                 // file-system UUID of the disk in use
    QString unswept;                   // a disk chosen whose leftovers are still to be removed
    std::atomic<int> days{31};         // day folders kept on the disk

    static Copy2MoveDisk* _instance;

public slots:
    // The watcher's list of mounted USB partitions: keeps the disk in use while it is listed, else
    // takes the first listed one; an empty list leaves none.
    void diskInfoChange(QVector<UPanInfo> infos);

signals:
    // A disk was gained (true) or lost (false) while the archive runs.
    void diskStateChange(bool present);

private:
    void loop();
};
