// The HTTP API's state in this build without the main window: switched off, nothing to read.
#include "netsvc/httpapistate.h"

namespace {

// Holds no members, so calls leave nothing behind and each getter gives the same answer however
// often it is asked.
class NoState : public HttpApiState {
public:
    bool apiSwitchedOn() const override { return false; }
    int cameraCount() const override { return 0; }
    int detectCount() const override { return 0; }
    QString deviceSn() const override { return QString(); }
    QString deviceName() const override { return QString(); }
    int runState() const override { return 3; }
    int resultState() const override { return 0; }
    int currentDetect() const override { return 0; }
    Counters counters() const override { return Counters(); }
    void clearCounters() override {}
    void insertRecord(const QString&, const QString&) override {}
    // A default-constructed QSqlDatabase names no connection: isValid() is false and it cannot be
    // opened.
    QSqlDatabase recordDb() const override { return QSqlDatabase(); }
    QDate today() const override { return QDate(); }
    // The caller's LastRecord is left untouched, so its contents mean nothing after the false.
    bool lastRecord(LastRecord*) const override { return false; }
    SubscriberRegistry* subscribers() override { return nullptr; }
    CountQuery::Params countParams(const QString&, const QString&) const override { return CountQuery::Params(); }
};

} // namespace

// Both arguments are ignored: subscribers() answers null even when a registry is passed in here.
HttpApiState* newMainWindowApiState(DRQ_NETMN*, SubscriberRegistry*)
{
    // A new object for each call; no pointer to it is kept here.
    return new NoState;
}
