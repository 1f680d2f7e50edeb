#pragma once
// What the HTTP API's handlers read and change of the running system, behind a small interface:
// the main window's cycle state, the production counters, the operation log, the last period
// record and the subscriber registry. The appliance's one (MainWindowApiState) reaches the main
// window and the network service manager; tests and the fuzz target give their own.
//
// Every call is made in the GUI thread.
#include "stats/countquery.h"

#include <QDate>
#include <QJsonObject>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

class DRQ_NETMN;
class SubscriberRegistry;

class HttpApiState {
public:
    // The six production counters of the cycle.
    struct Counters {
        int allNum[8] = {};        // inspections per camera
        int failNum[8] = {};       // NG inspections per camera
        int allCycleNum[8] = {};   // cycles per camera
        int failCycleNum[8] = {};  // NG cycles per camera
        int syncNGNum = 0;         // NG inspections of any camera
        int syncNGCycleNum = 0;    // NG cycles of any camera
    };
    // The last cycle's report: its body and its pictures ("camera;detect;ok" -> JPEG path).
    struct LastRecord {
        QJsonObject json;
        QMap<QString, QString> pictures;
    };

    virtual ~HttpApiState() = default;

    virtual bool apiSwitchedOn() const = 0;
    virtual int cameraCount() const = 0;        // numCamera
    virtual int detectCount() const = 0;        // gDNum
    virtual QString deviceSn() const = 0;       // gDeviceID
    virtual QString deviceName() const = 0;     // the network service manager's devicename
    virtual int runState() const = 0;           // 1 detecting, 3 stopped
    virtual int resultState() const = 0;        // 2 NG latched
    virtual int currentDetect() const = 0;
    virtual Counters counters() const = 0;
    // Zeroes the counters and saves them (the server writes the row).
    virtual void clearCounters() = 0;
    // One row of the operation log.
    virtual void insertRecord(const QString& remarks, const QString& type) = 0;
    // The operation log of today ("dbRecord"); invalid when the main window has none.
    virtual QSqlDatabase recordDb() const = 0;
    // The local date now (the day the live operation log holds).
    virtual QDate today() const = 0;
    // A copy of the period record taken under its lock; false when there is none.
    virtual bool lastRecord(LastRecord* out) const = 0;
    virtual SubscriberRegistry* subscribers() = 0;
    // What the count query needs of the system for a range (the times as received).
    virtual CountQuery::Params countParams(const QString& start, const QString& end) const = 0;
};

// The appliance's state, made by the API server; a build without the main window (the period
// record's ThreadSanitizer test) gives its own maker.
HttpApiState* newMainWindowApiState(DRQ_NETMN* owner, SubscriberRegistry* registry);

// The appliance's state: the main window (gpWin; a missing window reads as stopped with an
// invalid log), the counters and the network service manager.
class MainWindowApiState : public HttpApiState {
public:
    explicit MainWindowApiState(DRQ_NETMN* owner, SubscriberRegistry* registry);

    bool apiSwitchedOn() const override;
    int cameraCount() const override;
    int detectCount() const override;
    QString deviceSn() const override;
    QString deviceName() const override;
    int runState() const override;
    int resultState() const override;
    int currentDetect() const override;
    Counters counters() const override;
    void clearCounters() override;
    void insertRecord(const QString& remarks, const QString& type) override;
    QSqlDatabase recordDb() const override;
    QDate today() const override;
    bool lastRecord(LastRecord* out) const override;
    SubscriberRegistry* subscribers() override;
    CountQuery::Params countParams(const QString& start, const QString& end) const override;

private:
    DRQ_NETMN* owner_;
    SubscriberRegistry* registry_;
};
