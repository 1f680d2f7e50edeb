#pragma once
// The whole appliance at once, for the end-to-end test of it all and the soak (bench/soak): the
// real binary as scripts/run lays it out, with simulated cameras and the simulated board, every
// network function switched on (agent link with the shared video, HTTP API, pushes, Modbus), the
// statistics on, a fake USB disk taking the result pictures, and the peers a plant puts beside
// it: our agent, two python3 subscribers, curl, mbpoll and the video reader. The test runs in
// private PID, network and IPC namespaces of its own (agente2e::enterNamespaces), so the fixed
// ports, the agent's name and the video keys are its own.
//
// Counts read back from every place that keeps one, so that a test can say they agree.
#include "cyclefixture.h"
#include "support/appliance.h"
#include "support/fakedisks.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class WizardPara;

namespace whole {

// The longest GUI-thread stall in our own code a proving run accepts, less the time the thread
// stood ready for a core in it (the stall line's "queued"): a loaded machine still slows the
// thread's own work now and then; a wait this long holds board outputs past their cycle (a
// blocking copy or backup in the GUI thread takes seconds). A stall spent wholly in the toolkit
// waiting for the display server is not ours (Appliance::Stall::inToolkitOnly).
constexpr int kStallLimitMs = 500;

// The machine's own hiccups, measured in the same run: a thread of the test process ticks every
// 20 ms like the stall watch's timer and spends about the GUI thread's share of a core on each tick
// (copying a picture's worth of memory and some arithmetic), noting each tick later than the stall
// watch's limit. On a virtual machine the host takes a core away for up to a few hundred
// milliseconds now and then without the guest seeing it (no steal time), so a bare loop has
// "stalls" too: a GUI stall within the probe's longest hiccup is the machine's as much as ours.
class HiccupProbe {
public:
    HiccupProbe();   // starts ticking
    ~HiccupProbe();  // stops
    void stop();
    // The lateness of every tick later than the stall watch's limit, in ms.
    QList<int> hiccupsMs() const;
    int longestMs() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// A python3 subscriber of the pushes (tests/netsvc/subscriber.py) in the test's namespace.
struct Subscriber {
    std::unique_ptr<QProcess> proc;
    quint16 port = 0;
    QString dir;
    ~Subscriber();
    bool start(const QString& name);
    void stop();
    int count(const QString& suffix = QStringLiteral(".body")) const;
};

// Every count the appliance keeps or sends, for `cameras` cameras.
struct Counts {
    int boardCuts = 0;            // cycles the board saw: output Rig::cycleOutput switched on
    QList<int> cycleNum;          // count.ini list_allcyclenum, per camera
    QList<int> allNum;            // count.ini list_allnum, per camera
    int ngCycles = -1;            // count.ini gSyncNGcycleNum
    int apiDetectAll = -1;        // get_product_infos detect_all
    int apiDetectNg = -1;         // get_product_infos detect_ng
    int modbus[4] = {-1, -1, -1, -1};  // registers 0-3 through mbpoll
    int pushedInfo = 0;           // detected_info pushes the first subscriber stored
    int pushedPictures = 0;       // detected_picture pushes the second subscriber stored
    int agentCycles = 0;          // detectonceinfo reports our agent kept
    int runRows = 0;              // "run" rows of RECORD.db
    int statsCycles = -1;         // cycles (OK + NG) of the statistics' day counts, ended days included
    QString text() const;
};

class Rig {
public:
    explicit Rig(int cameras = 4);
    ~Rig();

    // Lays the program folder: the cycle fixture's frames and ROIs on every camera, the system
    // parameters `adjust` leaves (statistics and the USB disk archive on), every network switch on
    // in cnt_net/config.json, our agent, and a fake USB disk plugged in.
    bool prepare(const std::function<void(WizardPara&)>& adjust);
    // Starts the appliance and waits for the whole start-up, the agent's flags answered, a
    // heartbeat, Modbus listening and the USB disk mounted.
    bool start(QString* why);
    // Our agent told it is connected and registered, and a heartbeat answered since: from then on
    // the agent link reports to it.
    bool agentRegistered(QString* why);
    // Both subscribers started and registered (detected_info, detected_picture).
    bool subscribe(QString* why);
    // Both subscriptions again: the appliance keeps a subscription for an hour after it was last
    // made, as a plant's subscriber renews it.
    bool renewSubscriptions(QJsonObject* reply = nullptr);

    // One trigger (input 0) with every camera showing the OK frame or the one with a part left,
    // held until the appliance has read it for pulseMs (Appliance::triggerInput); returns the
    // board time just before the input went active.
    double trigger(bool partLeft, int pulseMs = 300);
    // Waits until the board received `cuts` cuts in all.
    bool waitForCuts(int cuts, int timeoutMs = 10000);
    // Waits until the board received `cuts` cuts in all and the last one's output is off again:
    // the appliance let the machine go on.
    bool waitForCycle(int cuts, int timeoutMs = 10000);
    // Waits until the last output word has the cycle's output (cycleOutput) off again: the cycle
    // is over.
    bool waitForCycleEnd(int timeoutMs = 10000);

    Counts counts() const;
    // mbpoll's registers 0-3, or -1s.
    static bool modbus(int out[4]);

    // Pictures below a result folder of ./alarmimage ("camera1/detect2/OK"), and on the USB disk
    // in today's day folder.
    int localPictures(const QString& folder) const;
    int diskPictures(const QString& folder) const;
    // The same over every day folder on the disk (a run that passes midnight).
    int diskPicturesAllDays(const QString& folder) const;

private:
    // Cycles the board saw (the cycle's output switched on) and whether that output is on now.
    struct BoardCycles {
        int cuts = 0;
        bool on = false;
    };
    BoardCycles boardCycles() const;
    // The system root's /proc: the machine's, but for a mounts file of the fake disks' own.
    static bool layProc();
    bool procLaid_ = layProc();

public:
    mmtest::Appliance app;
    fakedisks::FakeDisks disks;
    Subscriber info, pictures;
    int cameras;
    int inverted = 0;
    // The output that comes on once a cycle: 0 the mould cut at the trigger; with OK and NG
    // signalled by pulses, 1 the OK pulse.
    int cycleOutput = 0;
    static const QString kDiskUuid;
};

// POST of a JSON body to /v18/http/<route>: the HTTP status; the body parsed into *reply.
int api(const QString& route, const QJsonObject& body = QJsonObject(), QJsonObject* reply = nullptr);

} // namespace whole
