// The Modbus server's side in the GUI thread: the register snapshot and the counter reset, both
// taken where the inspection cycle runs, so that they agree with it.
#include "netsvc/modbusserver.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"

void ModbusServer::getData()
{
    const RiZuDovezo* win = gpWin;
    int largest = 0;
    for (const auto& n : gAllNum)
        largest = qMax(largest, n.load());
    int detectStatus = 0;
    if (win && win->resultState == 2)
        detectStatus = win->currentDetect == 0 ? 1 : 2;
    registers << quint16(win && win->runState != 3 ? 1 : 0)  // REG_RUN_STATUS
              << quint16(detectStatus)                       // REG_DETECT_STATUS
              << quint16(largest & 0xffff)                   // REG_DETECT_COUNT
              << quint16(gSyncNGNum.load() & 0xffff);        // REG_NG_COUNT
}

void ModbusServer::resetCounters()
{
    // Only the per-camera inspection and NG counts: the cycle counts and the any-camera NG
    // counts stay, and no operation-log row is written.
    if (!gpWin)
        return;
    for (int k = 0; k < 8; ++k) {
        gFailNum[k].store(0);
        gAllNum[k].store(0);
    }
    gpWin->CountWrite();
    setModifyStauts(true);
}
