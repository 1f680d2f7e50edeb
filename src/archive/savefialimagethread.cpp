#include "archive/savefialimagethread.h"

SaveFialImageThread* gpSaveFialImageThread = nullptr;

SaveFialImageThread::SaveFialImageThread(QObject* parent)
    : QThread(parent)
{
}

void SaveFialImageThread::run()
{
}
