#pragma once
// The production statistics model. It counts, for the current statistics day, the OK and NG
// results per parameter group, camera, detection and hour slot, and the whole machine cycles.
// It lives in the GUI thread; every 60 s (saveTimer, while statistics are on) it hands a JSON
// copy of the day to the statistics database thread, and once the day has ended it closes it,
// has it archived and starts a new one. The shift hours and the current day start persist in
// "resstatistics.json".
//
// A statistics day starts at a whole hour (dayStart) and ends at the morning-shift hour of the
// next date: normally 24 hours, longer or shorter once after the morning hour was moved. Slot i
// counts the hour dayStart + i; every group of a day carries the hour of its start in
// morningStart, and every reader takes the clock hour of a slot from it. A day holds at least 24
// slots, and as many more as its hours need.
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

    // Shift sums of a day starting at dayStartHour: morning = the slots whose clock hour lies in
    // the morning shift (the (morningsEnd + 24 - morningsStart) % 24 hours from morningsStart),
    // night the rest, all every slot. Without dayStartHour the day starts at morningsStart.
    void calcCount(CountDetect& d);
    void calcCount(CountDetect& d, int dayStartHour);
    void calcCount(CountCamera& c, int dayStartHour);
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

    // Every hour list of the day padded with zeros to 24 slots and cut to kMaxSlots (stored days
    // may hold other lengths; counting needs 24).
    static void normalizeHours(CountGroupList& l);
    // Adds `from` into `into`, two days of the same date, hour by hour, per group name, camera
    // position and detection position; groups, cameras and counters missing in `into` are added.
    // `into` keeps its date (takes from's when it has none); a group of `from` that starts earlier
    // moves the start of its group in `into` back to its own, so that every count keeps its hour.
    static void mergeCounts(CountGroupList& into, const CountGroupList& from);
    // The most hour slots a day holds: 47 hours from a day start at 00:00 to a morning hour
    // moved to 23:00, and one more.
    static constexpr int kMaxSlots = 48;

    // The day counts JSON.
    static QJsonObject StuCountToJson(const CountGroupList& l);
    static void StuCountFromJson(CountGroupList& l, const QJsonObject& json);
    // The archived parts of a date (the clock went back), each in whole-day hours, added up; no
    // groups when there is none. Reads the day files under their lock: not on the GUI thread
    // once the cycle runs.
    static CountGroupList sameDatePartOf(const QString& date);
    static QJsonObject StuCountGroupToJson(const CountGroup& g);
    static QJsonObject StuCountCameraToJson(const CountCamera& c, int id, int& detectCount);
    static QJsonObject StuCountDetectToJson(const CountDetect& d, int id);
    static void StuCountGroupFromJson(CountGroup& g, const QJsonObject& json);
    static void StuCountCameraFromJson(CountCamera& c, const QJsonObject& json);
    static void StuCountDetectFromJson(CountDetect& d, const QJsonObject& json);

    // The shift settings file "resstatistics.json".
    void laodConfig();
    // The file from the model; false (logged) when it is not on the disk.
    bool saveConfig();
    // The file holding the model's day start and the hours of json, read as laodConfigFromJson
    // takes them; the model is not touched. False when it is not on the disk: the file is as it was.
    bool saveConfigOf(const QJsonObject& json);
    // The file from the model as saveConfig writes it, written by the database thread in the
    // order of the saves handed to it (the roll-over's: the GUI thread waits on no disk for it);
    // a failure is logged. A write asked for later that reached the disk first is kept.
    void saveConfigLater();
    QJsonObject hoursInMemory() const;
    QByteArray shiftFileOf(const QJsonObject& json) const;
    void laodConfigFromJson(QJsonObject json);
    // Writes the current "time" into json; true when its hours differ from the model's.
    bool checkParam(QJsonObject& json);
    void createNewTime();  // dayStart = today at morningsStart:00:00

    QString getCurDBDate();     // the local date of dayStart, "yyyy-MM-dd"
    int dayStartHour() const;   // the clock hour of dayStart: the current day's slot 0
    // The end of the current statistics day: the morning-shift hour of the date after its start.
    QDateTime dayEnd() const;
    QString getCurGroupName();  // a copy of curGroupName

    // What the statistics page shows. shift: 0 morning, 1 night, 2 whole day; camera and
    // detect 8 name the summaries.
    QList<QString> getGroups();            // the group names of `shown`, in order
    CountGroup getGoupFromName(QString name);  // the first such group of `shown`, else "null"
    int getCount(int shift, bool ok, int camera, int detect);
    QList<int> getRes(int shift, bool ok, int camera, int detect);
    QList<int> getShiftTimeList(int shift);  // hour labels of a shift (whole day: slots 0..23)
    // The recorded group takes the model's night start hour; its morningStart stays the hour at
    // which the current day started (changed hours move the day's start from the next day on).
    void setCurGroup();
    // `shown` := a copy of the current day with its sums (no signal, group choice untouched),
    // added up with an archived part of the same date (the clock went back): the page lists a
    // date once and shows all of it.
    void showLiveDay();
    // Has the database thread read the archived part of the current day's date, when there is
    // one, for showLiveDay; slotSameDatePart takes the answer and lists the page's days anew.
    void readSameDatePart();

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
    bool cycleRolledOver = false;  // the running cycle rolled the day over and is not yet saved whole
    int morningsStart = 8;
    int morningsEnd = 20;
    int nightStart = 20;
    int nightEnd = 8;

signals:
    // Asks the database thread to load a day file for the page.
    void sigUpdateRecord(QString dbPath);
    // Asks the database thread for the archived parts of the current day's date.
    void sigReadSameDatePart(QString date);
    // Every save: the day's date, its counts, and whether the day is closed (archive it); a
    // closed day comes with the new day's counts in next (what was counted after its end), which
    // replace it in the live file.
    void sigSaveRecord(QString date, QJsonObject counts, bool isMove, QJsonObject next = QJsonObject());
    // What the operator is told about the statistics files (the text in the current language).
    void sigOperatorNotice(QString text);
    // After every counted record: the statistics page refreshes what it shows.
    void sigRecordCounted();
    // `shown` was replaced by the picked day (ok: the day file opened).
    void sigLoadFinish(bool ok);

public slots:
    // Counts one evaluated detection: cameraOk[j] is camera j's result (the group gains the
    // cameras it lacks); lastOfCycle closes the machine cycle. `hour` does not choose the slot:
    // the time since dayStart does. A record after the day's end waits in the slots past it
    // until the roll-over moves it into the next day.
    void addRecord(int detectIndex, int hour, QList<bool> cameraOk, bool lastOfCycle);
    // Saves the counts and, once the day has ended (or the clock went back before its start),
    // rolls the statistics day over: the closed day is archived under its own date, and the
    // counts made after its end move into the new day.
    void checkDate();
    // The page picked a day: row 0 shows the current day at once, any other row has the
    // database thread load dbPath.
    void slotUpdateRecord(int row, QString dbPath);
    // The database thread's answer to a load; an answer to an earlier pick is dropped.
    void slotRecvRecord(QJsonObject json, bool ok);
    // The database thread's archived parts of a date: kept when the date is still the current
    // day's, and the page's days listed anew.
    void slotSameDatePart(QString date, QJsonObject counts);

private:
    // dayStart at or before now: a start in the future becomes the latest morning-shift hour
    // not after now. True when it changed.
    bool correctDayStart(const QDateTime& now);
    quint32 latestDayStart(const QDateTime& now) const;
    // The slot of the current day that the time t falls in: wall-clock hours since dayStart.
    qint64 slotOf(const QDateTime& t) const;
    // A day closed by closeDay, not yet handed to the database thread.
    struct ClosedDay {
        QString date;
        QJsonObject counts;
    };
    // Closes the current day and starts the one at newStart: the counts of the wall-clock hours
    // from newStart on move into it. saveRollOver hands both to the database thread in one save.
    ClosedDay closeDay(quint32 newStart);
    void saveRollOver(const ClosedDay& closed);
    void rollOver(quint32 newStart) { saveRollOver(closeDay(newStart)); }
    // The day closed when it has ended (or the clock went back before its start); false, and a
    // plain save of the counts, while it goes on.
    bool closeEndedDayOrSave(ClosedDay* closed);
    // The database thread set a damaged live file aside and saved the day anew: the operator is
    // told (once per file) and the operation log keeps it.
    void tellLiveFileSetAside(QString asideName);
    // A new group of the current day: numCamera cameras, stamped with the day's start hour.
    CountGroup freshGroup(const QString& name) const;
    // The statistics page lists the days again (it exists and this is the program's model).
    void relistPage();

    QThread* dbThread = nullptr;
    int loadsAsked = 0;     // loads handed to the database thread so far
    int loadsAnswered = 0;  // answers received so far (they come in the order asked)
    int loadWanted = 0;     // the number of the load the page waits for; 0: none
    CountGroupList sameDatePart;  // the archive of the current day's date (empty when none)
};
