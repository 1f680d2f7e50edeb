/*
 * Defines a thread whose run returns at once, and its global pointer, null at start.
 */
#include "archive/savefialimagethread.h"

SaveFialImageThread* gpSaveFialImageThread = nullptr;

SaveFialImageThread::SaveFialImageThread(QObject* parent)
    : BesideThread(parent)
{
}

void SaveFialImageThread::run()
{
}
