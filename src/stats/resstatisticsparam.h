#pragma once
// The production statistics model. It counts, for the current statistics day, the OK and NG
// results per parameter group, camera, detection and hour slot, and the whole machine cycles.
// It lives in the GUI thread; every 60 s (saveTimer, while statistics are on) it hands a JSON
// copy of the day to the statistics database thread, and after 24 hours it closes the day, has
// it archived and starts a new one. The shift hours and the current day start persist in
// "resstatistics.json".
//
// Start: getInstance()->init(active group name, gDNum), then setTimer(useStatistics); the main
// window connects RiZuDovezo::sendRecord to addRecord. Before a reboot or power-off the main
// window calls saveNowBlocking().
#include "stats/countgroup.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class QDateTime;
class QThread;
class QTimer;
class ResStatisticsDatabase;

class ResStatisticsParam : public QObject {
    Q_OBJECT
public:
    // The singleton, created on first use with the defaults below and without init.
    static ResStatisticsParam* getInstance();
    static ResStatisticsParam* instance;

    // A model of its own (tests); the singleton is made by getInstance. Destroying a model
    // stops its database thread.
    explicit ResStatisticsParam(QObject* parent = nullptr);
    ~ResStatisticsParam() override;

    // Once, from the main window's constructor: reads the shift settings file, installs and
    // loads the live day file, starts the database thread and creates the (stopped) save timer.
    void init(QString groupName, int detectCount);
    // Starts (60000 ms, repeating) or stops the save timer.
    void setTimer(bool on);
    // detectCount = n; the current group's counters grow to at least n (never shrink).
    void checkCameraDetectCount(int n);

    // Saves the current day's counts into the live file now and returns when they are written
    // (true) or the save failed (false). No day roll-over; closed days still waiting for their
    // archive are tried again. For the main window's flush before a reboot or power-off; call
    // it from the GUI thread after init (before init it does nothing and returns false).
    bool saveNowBlocking();

    // Shift sums: morning = the first (morningsEnd + 24 - morningsStart) % 24 slots, night the
    // rest, all every slot.
    void calcCount(CountDetect& d);
    void calcCount(CountCamera& c);
    void calcCount(CountGroup& g);
    void calcCount(CountGroupList& l);

    // Fresh records.
    static void initStuStatisticsCount(sCount& c);
    static void initStuCountDetect(CountDetect& d);    // id -1, 24 zero OK and NG slots
    static void initStuCountCamera(CountCamera& c);    // id -1, fresh summary, gDNum counters
    // numCamera fresh cameras, a fresh summary camera, the name; the shift hours untouched.
    static void initStuCountGroup(CountGroup& g, QString name);
    // One fresh group "default", dated with the current statistics day.
    void initStuCount(CountGroupList& l);

    // Every hour list of the day padded with zeros or cut to 24 slots (stored days may hold
    // other lengths; counting needs 24).
    static void normalizeHours(CountGroupList& l);
    // Adds `from` into `into`, slot by slot, per group name, camera position and detection
    // position; groups, cameras and counters missing in `into` are added. `into` keeps its
    // date (takes from's when it has none) and its groups' shift hours.
    static void mergeCounts(CountGroupList& into, const CountGroupList& from);

    // The day counts JSON.
    static QJsonObject StuCountToJson(const CountGroupList& l);
    static void StuCountFromJson(CountGroupList& l, const QJsonObject& json);
    static QJsonObject StuCountGroupToJson(const CountGroup& g);
    static QJsonObject StuCountCameraToJson(const CountCamera& c, int id, int& detectCount);
    static QJsonObject StuCountDetectToJson(const CountDetect& d, int id);
    static void StuCountGroupFromJson(CountGroup& g, const QJsonObject& json);
    static void StuCountCameraFromJson(CountCamera& c, const QJsonObject& json);
    static void StuCountDetectFromJson(CountDetect& d, const QJsonObject& json);

    // The shift settings file "resstatistics.json".
    void laodConfig();
    void saveConfig();
    void laodConfigFromJson(QJsonObject json);
    // Writes the current "time" into json; true when its hours differ from the model's.
    bool checkParam(QJsonObject& json);
    void createNewTime();  // dayStart = today at morningsStart:00:00

    QString getCurDBDate();     // the local date of dayStart, "yyyy-MM-dd"
    QString getCurGroupName();  // a copy of curGroupName

    // What the statistics page shows. shift: 0 morning, 1 night, 2 whole day; camera and
    // detect 8 name the summaries.
    QList<QString> getGroups();            // the group names of `shown`, in order
    CountGroup getGoupFromName(QString name);  // the first such group of `shown`, else "null"
    int getCount(int shift, bool ok, int camera, int detect);
    QList<int> getRes(int shift, bool ok, int camera, int detect);
    QList<int> getShiftTimeList(int shift);  // hour labels of a shift (whole day: slots 0..23)
    // The recorded group takes the model's morning and night start hours.
    void setCurGroup();
    // `shown` := a copy of the current day with its sums (no signal, group choice untouched).
    void showLiveDay();

    ResStatisticsDatabase* db = nullptr;
    QTimer* saveTimer = nullptr;
    quint32 dayStart = 0;                                  // seconds since the epoch
    QString curGroupName = QStringLiteral("default");      // the group addRecord counts into
    int detectCount = 2;                                   // detections per cycle
    CountGroupList live;                                   // the current statistics day
    CountGroupList shown;                                  // the day the statistics page shows
    QString shownGroupName;                                // the group the page looks at
    QList<bool> cameraCycleOk;                             // per camera: the running cycle OK so far
    bool cycleOk = true;                                   // machine: the running cycle OK so far
    int morningsStart = 8;
    int morningsEnd = 20;
    int nightStart = 20;
    int nightEnd = 8;

signals:
    // Asks the database thread to load a day file for the page.
    void sigUpdateRecord(QString dbPath);
    // Every save: the day's date, its counts, and whether the day is closed (archive it).
    void sigSaveRecord(QString date, QJsonObject counts, bool isMove);
    // After every counted record: the statistics page refreshes what it shows.
    void sigRecordCounted();
    // `shown` was replaced by the picked day (ok: the day file opened).
    void sigLoadFinish(bool ok);

public slots:
    // Counts one evaluated detection: cameraOk[j] is camera j's result; lastOfCycle closes
    // the machine cycle. `hour` does not choose the slot: the time since dayStart does.
    void addRecord(int detectIndex, int hour, QList<bool> cameraOk, bool lastOfCycle);
    // Saves the counts and, 24 hours after dayStart, rolls the statistics day over.
    void checkDate();
    // The page picked a day: row 0 shows the current day at once, any other row has the
    // database thread load dbPath.
    void slotUpdateRecord(int row, QString dbPath);
    // The database thread's answer to a load; an answer to an earlier pick is dropped.
    void slotRecvRecord(QJsonObject json, bool ok);

private:
    // dayStart at or before now: a start in the future becomes the latest morning-shift hour
    // not after now. True when it changed.
    bool correctDayStart(const QDateTime& now);
    quint32 latestDayStart(const QDateTime& now) const;

    QThread* dbThread = nullptr;
    int loadsAsked = 0;     // loads handed to the database thread so far
    int loadsAnswered = 0;  // answers received so far (they come in the order asked)
    int loadWanted = 0;     // the number of the load the page waits for; 0: none
};
