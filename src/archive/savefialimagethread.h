#pragma once
// The older result-image writer. The main window constructs it (gpSaveFialImageThread) but never
// starts it, and nothing hands it a picture: the result-image writer (SaveImageWorker) stores
// every result picture. Running it would do nothing.
#include "platform/sys/workthreads.h"
#include <QThread>

class SaveFialImageThread : public BesideThread {
    Q_OBJECT
public:
    explicit SaveFialImageThread(QObject* parent = nullptr);

signals:
    void sig_count_chged();  // never emitted

protected:
    void run() override;
};

extern SaveFialImageThread* gpSaveFialImageThread;
