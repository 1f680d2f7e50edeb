/*
 * Creates or opens a System V semaphore and takes and gives it back as a lock, with held recording
 * whether this wrapper owns it.
 */
#include "netsvc/cnt_semaphore.h"

#include <cerrno>
#include <ctime>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>

namespace {

union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

} // namespace

CNT_Semaphore::CNT_Semaphore(int key_)
    : key(key_)
{
}

CNT_Semaphore::~CNT_Semaphore()
{
    retInitPV();
}

int CNT_Semaphore::create_sem(int count)
{
    const int id = semget(key, count, IPC_CREAT | 0666);
    if (id >= 0) {
        semun arg;
        // The value 1 means free. If setting it fails, the id is still returned but semid stays
        // unchanged.
        arg.val = 1;
        if (semctl(id, 0, SETVAL, arg) == 0)
            semid = id;
    }
    return id;
}

int CNT_Semaphore::get_sem()
{
    const int id = semget(key, 0, 0);
    if (id >= 0)
        semid = id;
    return id;
}

bool CNT_Semaphore::P_sem()
{
    if (semid == -1)
        return false;
    sembuf op{0, -1, 0};
    // 200 ms gives 200000000 ns, within the limit of one second for this field.
    timespec timeout{0, long(kTakeTimeoutMs) * 1000000L};
    int r;
    do {
        r = semtimedop(semid, &op, 1, &timeout);
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        return false;
    held = true;
    return true;
}

void CNT_Semaphore::V_sem()
{
    // The exchange lets only one of two concurrent calls raise the semaphore.
    if (semid == -1 || !held.exchange(false))
        return;
    sembuf op{0, 1, 0};
    semop(semid, &op, 1);
}

void CNT_Semaphore::retInitPV()
{
    V_sem();
}
