#pragma once
// The network service manager: one per process, created on first use and never destroyed.
// It holds the switches of the network services, starts the local HTTP API and the link to the
// remote-platform agent from the network service settings file, and keeps the report of the
// inspection cycle, the period record, that plant systems and the agent receive: opened at each
// cycle start, filled with every ROI result, closed after the cycle's last detection and
// published, then given the result pictures the image writer stores for it.
//
// Threads: the period record is filled in the GUI thread, the result pictures too: the
// result-image writer (lowest priority) hands what it stored back to the GUI thread through a
// queue of its own and never takes a lock of the record or the cache, so that a writer kept off
// the cores never holds what the cycle's start needs. roi_cache is guarded by cache_mutex, which
// the engine's threads take to insert; the recent cycles' records (period_records) by their own
// mutex, which the API's readers take; whoever takes both takes cache_mutex first. Both are
// std::mutex.
#include "engine/param_roi.h"
#include "netcore/httpmanager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <atomic>
#include <mutex>

class HttpApiServer;
class ViewWatch2QRN;

class DRQ_NETMN : public HttpManager {
public:
    // The period record of one cycle.
    struct sAPI_LastDetect_Info {
        QString uuid;       // "V18#" + devicename + "@" + start time in ms, lower-case hex
        QString starttime;  // cycle start, local "yyyy-MM-dd hh:mm:ss.zzz"
        QJsonObject json;   // the body; empty while the cycle runs
        QMap<QString, QString> pictures;  // "camera;detect;ok" (ok 1 or 0) -> path of the JPEG
    };

    DRQ_NETMN();

    // The manager, created on first use (by the start-up sequence in the GUI thread).
    static DRQ_NETMN* getInstance();
    static DRQ_NETMN* __instance;

    // Agent link, video, HTTP API; replaced by the settings file's values at the next initStart
    // that can read the file.
    void setWorkTask(bool net, bool video, bool api);
    // (Re)starts the services from ./cnt_net/config.json; a file that cannot be opened changes
    // nothing.
    void initStart();
    // One key of the settings file; invalid when the file cannot be read or parsed or lacks it.
    QVariant getConfigValue(const QString& key);
    // The agent link's state: 1 ready; -1 switched off or not started; -2 agent not connected;
    // -3 agent not connected to the platform; -4 device not registered there.
    int isAllowSnd_2_VW();

    // At every cycle start (GUI thread).
    void start_PeriodRecord();
    // After the last detection of a cycle started by a normal trigger (GUI thread).
    void finish_PeriodRecord();
    // After each result picture is written (GUI thread, handed back by the result-image writer):
    // path is the JPEG's full path, named by the time its job was made
    // ("yyyy-MM-dd_hh.mm.ss.zzz.jpg"), which places it in its cycle: the last of the recent cycles
    // started at or before that time. A picture joins its own cycle's record and is pushed with
    // that cycle's id whenever it comes, also after later cycles started; one of a cycle not
    // finished yet waits with the cycle and joins (and is pushed) at its finish. A picture of no
    // recent cycle (its cycle gone from the recent ones, detection stopped since, or a name
    // without a job time) is pushed nowhere and said in the log with a count.
    void add_PeriodRecord_Picture(int camera, int detect, bool ok, QString path);
    // The "detail" array of a record body from a copy of the ROI result cache.
    QJsonArray Parse_CacheDetectedRoiInfos_2_QJsonArray(QMap<QString, param_roi> cache);
    // Sets the system clock from the platform server's time; nothing runs it (only the
    // constructor would, while the agent link is on, which it never is at that point).
    void getNTP_Timing_sync();

    // Detection stop: empties the records, the pictures waiting in them and the cache
    // (cache_mutex first, then the records' lock).
    void clearPeriodRecordAndCache();

    // The period records of the recent cycles, oldest first, each with the pictures that wait for
    // its finish. The newest is the period record: the API's last record, the one the
    // subscribers and the agent are sent at the finish. The GUI thread writes; the API's readers
    // copy under the mutex.
    class PeriodRecords {
    public:
        struct Picture {
            int camera = 0;
            int detect = 0;
            bool ok = false;
            QString path;
        };
        struct Cycle {
            sAPI_LastDetect_Info record;
            QList<Picture> waiting;  // stored before the finish, in the order they came
        };
        // Cycles kept for their late pictures, and pictures one unfinished cycle keeps.
        static constexpr int kRecentCycles = 8;
        static constexpr int kWaitingPictures = 64;

        QList<Cycle> cycles;       // guarded by mutex
        mutable std::mutex mutex;

        // The newest cycle's record.
        bool hasValue() const;
        bool copyValue(sAPI_LastDetect_Info* out) const;
        sAPI_LastDetect_Info getValue() const;
        // Forgets every cycle with its waiting pictures.
        void clear();

        // Opens a cycle as the newest; the pictures still waiting in the cycles that leave the
        // recent ones go to *gone.
        void open(sAPI_LastDetect_Info rec, QList<Picture>* gone);
        // Finishes the newest cycle with its body; its waiting pictures join its record and go to
        // *joined. False when there is no cycle.
        bool finishNewest(const QJsonObject& body, QList<Picture>* joined, QString* uuid);
        enum class Placed { Joined, Waiting, NoCycle, TooManyWaiting };
        // Places a picture by its job time (record time text) in its cycle: joined to a finished
        // record (*uuid set), waiting in an unfinished one, or nowhere: no such recent cycle, or
        // its cycle keeps kWaitingPictures already.
        Placed place(const Picture& p, const QString& jobTime, QString* uuid);
    };

    HttpApiServer* api_server = nullptr;
    ViewWatch2QRN* remote_link = nullptr;
    // Guards roi_cache.
    std::mutex cache_mutex;
    PeriodRecords period_records;
    // One entry per ROI evaluated in the running cycle under "camera;detect;roi" (decimal, from 0);
    // the engine inserts under cache_mutex.
    QMap<QString, param_roi> roi_cache;
    // Duration (ms) of the alarm cleared during the running cycle, which the agent link deducts
    // from the cycle time it reports; empty when nothing is to be deducted.
    CVariant<int> last_alarm_ms;
    // Result of the last finished cycle (empty before the first).
    CVariant<bool> last_result;
    QString devicename;
    std::atomic<bool> device_worknetfunc{false};
    std::atomic<bool> device_workvideo{false};
    std::atomic<bool> device_workapifunc{false};
    QString workspace;  // work folder, holds the subscriber file; absolute ones through sysPath

    // Result pictures pushed nowhere since the start (GUI thread only).
    int unpushed_pictures = 0;

private:
    // Empties cache and record when both the agent link and the API are off; true then.
    bool dropWhenSwitchedOff();
    // Sends one picture of the record `uuid` to the enabled services.
    void pushPicture(const PeriodRecords::Picture& p, const QString& uuid);
    // Counts and logs pictures that go nowhere.
    void tellUnpushed(const QList<PeriodRecords::Picture>& pictures, const char* why);
};
