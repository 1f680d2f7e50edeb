// The shared video of the agent link: the share of the main window's picture in System V shared
// memory, its offer to the agent and the copier that fills it.
#include "netsvc/viewwatch2qrn.h"

#include "netsvc/videothread.h"
#include "platform/sys/commandrunner.h"

#include <QDebug>
#include <QJsonArray>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// "/tmp" and the project number written as prefix followed by the video id ("100" + 0 = 1000).
key_t shareKey(const char* prefix, int id)
{
    return ftok("/tmp", (QLatin1String(prefix) + QString::number(id)).toInt());
}

} // namespace

void ViewWatch2QRN::createVideoShare(int id, int width, int height)
{
    // The copier stops before the semaphore is set to 1 again: a copier holding it at that
    // moment would give it back on top, and the lock would let two writers in.
    startVideo(false);
    const VideoShareInfo old = video_shares.value(id);
    video_shares.clear();

    VideoShareInfo share;
    share.id = id;
    share.width = width;
    share.height = height;
    share.size = width * height * 3 / 2;
    share.shmid = shmget(shareKey("100", id), size_t(share.size), IPC_CREAT | 0666);
    if (share.shmid != -1 && old.address && old.shmid == share.shmid) {
        share.address = old.address;  // the same segment, attached already
    } else {
        if (old.address)
            stale_addresses_ << old.address;
        if (share.shmid != -1) {
            void* at = shmat(share.shmid, nullptr, 0);
            if (at == reinterpret_cast<void*>(-1)) {
                // Never written; still offered, the agent finds nothing new in it.
                qWarning() << "createVideoShare: cannot attach the video segment" << share.shmid << "of video" << id;
            } else {
                share.address = at;
            }
        }
    }
    share.semaphore = QSharedPointer<CNT_Semaphore>::create(shareKey("200", id));
    share.semaphore->create_sem(1);
    share.semid = share.semaphore->semid;
    share.fps = 20;
    video_shares.insert(id, share);
}

void ViewWatch2QRN::destoryVideoShare()
{
    qInfo() << "destoryVideoShare";
    CommandRunner& runner = CommandRunner::instance();
    for (const VideoShareInfo& share : qAsConst(video_shares)) {
        runner.shell(QStringLiteral("ipcrm -m ") + QString::number(share.shmid));
        runner.shell(QStringLiteral("ipcrm -s ") + QString::number(share.semid));
    }
    qInfo() << "end" << "destoryVideoShare";
}

void ViewWatch2QRN::sndVideoMeminfo()
{
    QJsonArray info;
    for (const VideoShareInfo& share : qAsConst(video_shares))
        info.append(QJsonObject{{QStringLiteral("shmid"), share.shmid},
                                {QStringLiteral("semid"), share.semid},
                                {QStringLiteral("cameraid"), share.id},
                                {QStringLiteral("size"), share.size},
                                {QStringLiteral("width"), share.width},
                                {QStringLiteral("height"), share.height},
                                {QStringLiteral("fps"), share.fps}});
    post(QStringLiteral("/inline/bymain/offervideomem"), QJsonObject{{QStringLiteral("memoryinfo"), info}});
}

void ViewWatch2QRN::startVideo(bool on)
{
    if (video_thread) {
        video_thread->idestory();
        video_thread.reset();
    }
    // Nothing writes to the segments of earlier shares any more.
    for (void* address : qAsConst(stale_addresses_))
        shmdt(address);
    stale_addresses_.clear();
    if (on)
        video_thread = QSharedPointer<VideoThread>(new VideoThread(video_shares, this));
}
