#pragma once
// One shared video buffer offered to the remote-platform agent: a System V shared memory segment
// holding one I420 frame (Y plane, then U, then V; no header), guarded by a System V semaphore.
#include "netsvc/cnt_semaphore.h"

#include <QSharedPointer>

struct VideoShareInfo {
    int id = 0;                 // video id; 0 is the main window, the only one ever made
    int width = 0;              // frame width in pixels
    int height = 0;             // frame height in pixels
    int size = 0;               // segment size in bytes, width * height * 3 / 2
    int shmid = -1;             // shared memory id, -1 when the segment could not be made
    int semid = -1;             // semaphore set id, -1 when the set could not be made
    void* address = nullptr;    // where the segment is attached here; null when attaching failed
    QSharedPointer<CNT_Semaphore> semaphore;  // shared by the copies of the record
    int fps = 20;               // frames per second offered to the agent
};
