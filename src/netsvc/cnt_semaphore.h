#pragma once
// A System V semaphore set of one semaphore, used as a binary lock between the video copier
// and the agent that reads the shared video segment.
//
// The wrapper gives back only what it took: V_sem and the give-back of the destructor raise the
// semaphore only while this wrapper holds it, so that it stays 0 or 1 however often the share is
// made again. Taking waits at most kTakeTimeoutMs: a reader that died holding the semaphore
// costs the copier a skipped frame, never a stuck thread.
#include <atomic>

class CNT_Semaphore {
public:
    static constexpr int kTakeTimeoutMs = 200;

    explicit CNT_Semaphore(int key);
    ~CNT_Semaphore();
    CNT_Semaphore(const CNT_Semaphore&) = delete;
    CNT_Semaphore& operator=(const CNT_Semaphore&) = delete;

    // semget(key, count, IPC_CREAT | 0666); the id is kept when semaphore 0 could be set to 1.
    // Returns semget's result.
    int create_sem(int count);
    // semget(key, 0, 0): opens an existing set; a valid id is kept.
    int get_sem();
    // Takes the semaphore, waiting at most kTakeTimeoutMs; false when it was not taken (no set,
    // time-out or error).
    bool P_sem();
    // Gives back the semaphore this wrapper took; nothing otherwise.
    void V_sem();
    // The destructor's give-back: V_sem when the wrapper still holds the semaphore.
    void retInitPV();
    bool holding() const { return held.load(); }

    int key;
    int semid = -1;

private:
    std::atomic<bool> held{false};
};
