/*
 * Answers the API handlers' questions from the process-wide globals, the main window behind gpWin
 * and the network service manager, and passes their few changes back to them. Nothing is cached:
 * each call reads its source afresh, so two calls within one request may see different values.
 * Calls that need gpWin test it first and fall back to a fixed value or do nothing, while the
 * manager is used without a test and must outlive this object.
 */
#include "netsvc/httpapistate.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/drq_netmn.h"
#include "platform/sys/clock.h"
#include "stats/resstatisticsdatabase.h"

HttpApiState* newMainWindowApiState(DRQ_NETMN* owner, SubscriberRegistry* registry)
{
    // The caller owns the returned object; HttpApiServer keeps it in a unique_ptr.
    return new MainWindowApiState(owner, registry);
}

MainWindowApiState::MainWindowApiState(DRQ_NETMN* owner, SubscriberRegistry* registry)
    : owner_(owner)
    , registry_(registry)
{
}

bool MainWindowApiState::apiSwitchedOn() const
{
    return owner_->device_workapifunc;
}

int MainWindowApiState::cameraCount() const
{
    return numCamera;
}

int MainWindowApiState::detectCount() const
{
    return gDNum;
}

QString MainWindowApiState::deviceSn() const
{
    return gDeviceID;
}

QString MainWindowApiState::deviceName() const
{
    return owner_->devicename;
}

int MainWindowApiState::runState() const
{
    return gpWin ? gpWin->runState : 3;
}

int MainWindowApiState::resultState() const
{
    return gpWin ? gpWin->resultState : 0;
}

int MainWindowApiState::currentDetect() const
{
    return gpWin ? gpWin->currentDetect : 0;
}

HttpApiState::Counters MainWindowApiState::counters() const
{
    Counters c;
    // Each counter is loaded on its own, so the copy is not one snapshot of all of them.
    for (int i = 0; i < 8; ++i) {
        c.allNum[i] = gAllNum[i].load();
        c.failNum[i] = gFailNum[i].load();
        c.allCycleNum[i] = gAllCycleNum[i].load();
        c.failCycleNum[i] = gFailCycleNum[i].load();
    }
    c.syncNGNum = gSyncNGNum.load();
    c.syncNGCycleNum = gSyncNGCycleNum.load();
    return c;
}

void MainWindowApiState::clearCounters()
{
    for (int i = 0; i < 8; ++i) {
        gFailNum[i].store(0);
        gAllNum[i].store(0);
        gAllCycleNum[i].store(0);
        gFailCycleNum[i].store(0);
    }
    gSyncNGNum.store(0);
    gSyncNGCycleNum.store(0);
    // Runs after the stores, so that CountWrite finds the zeros; without a window only the values
    // in memory are reset.
    if (gpWin)
        gpWin->CountWrite();
}

void MainWindowApiState::insertRecord(const QString& remarks, const QString& type)
{
    // Without a window the row is dropped and the caller is not told.
    if (gpWin)
        gpWin->InsertRecord(remarks, type);
}

QSqlDatabase MainWindowApiState::recordDb() const
{
    return gpWin ? gpWin->recordDb : QSqlDatabase();
}

QDate MainWindowApiState::today() const
{
    return Clock::now().date();
}

bool MainWindowApiState::lastRecord(LastRecord* out) const
{
    DRQ_NETMN::sAPI_LastDetect_Info rec;
    // On false, out keeps what it held.
    if (!owner_->period_records.copyValue(&rec))
        return false;
    out->json = rec.json;
    out->pictures = rec.pictures;
    return true;
}

SubscriberRegistry* MainWindowApiState::subscribers()
{
    return registry_;
}

CountQuery::Params MainWindowApiState::countParams(const QString& start, const QString& end) const
{
    return ResStatisticsDatabase::countParams(start, end, QString());
}
