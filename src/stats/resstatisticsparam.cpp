#include "stats/resstatisticsparam.h"
#include "platform/sys/workthreads.h"

#include "core/globals.h"
#include "core/startupnotices.h"
#include "mainwin/rizudovezo.h"
#include "stats/statisticsrows.h"
#include "widgets/warnbox.h"
#include "platform/sys/clock.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/statisticswidget.h"
#include "stats/wallhours.h"


#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {

const int kSlots = 24;
const int kMaxSlots = ResStatisticsParam::kMaxSlots;
const int kMaxDetections = 8;
const int kCheckMs = 60000;

// The period of the minute's check and save. Tests that run the whole program under a shifted
// clock shorten it (MM_STATS_CHECK_MS, 1000 to 60000 ms, read only under MM_UNDER_TEST) so that
// they do not wait a real minute for every save; the appliance always checks once a minute.
int checkPeriodMs()
{
    if (qEnvironmentVariableIsEmpty("MM_UNDER_TEST"))
        return kCheckMs;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MM_STATS_CHECK_MS", &ok);
    return ok ? qBound(1000, ms, kCheckMs) : kCheckMs;
}

// The first group of the list with exactly that name, or null.
CountGroup* findGroup(CountGroupList& l, const QString& name)
{
    for (CountGroup& g : l.groups) {
        if (g.groupName == name)
            return &g;
    }
    return nullptr;
}

void growDetects(QList<CountDetect>& detects, int n)
{
    while (detects.size() < n) {
        CountDetect d;
        ResStatisticsParam::initStuCountDetect(d);
        detects.append(d);
    }
}

void padHours(QList<int>& hours, int n)
{
    while (hours.size() < n)
        hours.append(0);
}

// One count in the slot; the lists grow to hold it (a day longer than 24 hours).
void countInto(CountDetect& d, int slot, bool ok)
{
    padHours(d.OK, slot + 1);
    padHours(d.NG, slot + 1);
    ++(ok ? d.OK : d.NG)[slot];
}

void fitHours(QList<int>& hours)
{
    padHours(hours, kSlots);
    while (hours.size() > kMaxSlots)
        hours.removeLast();
}

// Every counter of a group, the summaries included.
template <typename F>
void eachCounter(CountGroup& g, F f)
{
    for (CountCamera& c : g.cameras) {
        for (CountDetect& d : c.detects)
            f(d);
        f(c.summary);
    }
    for (CountDetect& d : g.summary.detects)
        f(d);
    f(g.summary.summary);
}

void addHours(QList<int>& into, const QList<int>& from, int shift)
{
    padHours(into, from.size() + shift);
    for (int i = 0; i < from.size(); ++i)
        into[i + shift] += from.at(i);
}

void addCounter(CountDetect& into, const CountDetect& from, int shift)
{
    addHours(into.OK, from.OK, shift);
    addHours(into.NG, from.NG, shift);
}

void addCamera(CountCamera& into, const CountCamera& from, int shift)
{
    for (int d = 0; d < from.detects.size(); ++d) {
        if (d >= into.detects.size()) {
            CountDetect fresh;
            fresh.detectID = -1;
            into.detects.append(fresh);
        }
        addCounter(into.detects[d], from.detects.at(d), shift);
    }
    addCounter(into.summary, from.summary, shift);
}

// The slots from `from` on move out of `hours` into the returned list (slot from becomes 0);
// `hours` keeps `from` slots, at least 24. True in *counted when a moved slot holds a count.
QList<int> cutHours(QList<int>& hours, int from, bool* counted)
{
    QList<int> moved = hours.mid(from);
    for (int v : moved)
        *counted = *counted || v != 0;
    hours = hours.mid(0, from);
    padHours(hours, kSlots);
    padHours(moved, kSlots);
    return moved;
}

int validHour(int hour)
{
    return hour >= 0 && hour <= 23 ? hour : 8;
}

} // namespace

ResStatisticsParam* ResStatisticsParam::instance = nullptr;

ResStatisticsParam* ResStatisticsParam::getInstance()
{
    if (!instance)
        instance = new ResStatisticsParam();
    return instance;
}

ResStatisticsParam::ResStatisticsParam(QObject* parent)
    : QObject(parent)
{
}

ResStatisticsParam::~ResStatisticsParam()
{
    if (dbThread) {
        dbThread->quit();
        dbThread->wait();
        delete db;
        delete dbThread;
    }
    if (instance == this)
        instance = nullptr;
}

void ResStatisticsParam::init(QString groupName, int n)
{
    curGroupName = groupName;
    detectCount = n;
    laodConfig();
    if (correctDayStart(Clock::now()))
        saveConfig();

    dbThread = new BesideThread();
    db = new ResStatisticsDatabase(this, nullptr);
    QJsonObject json;
    db->loadCountFromJson(QStringLiteral("ResStatistics.db"), json);
    db->moveToThread(dbThread);
    dbThread->start(QThread::InheritPriority);

    StuCountFromJson(live, json);
    normalizeHours(live);
    // A live file still holding an earlier day (the program stopped after the day start had
    // moved on, before the closed day was archived): that day is closed now, under its own date
    // and from its own start hour, and what it counted after its end moves into the day that
    // followed it.
    const quint32 current = dayStart;
    const QDate staleDate = QDate::fromString(live.date, QStringLiteral("yyyy-MM-dd"));
    const bool stale = !live.date.isEmpty() && live.date != getCurDBDate();
    if (stale) {
        qWarning().noquote() << "statistics: the live file holds the day" << live.date << "instead of"
                             << getCurDBDate() << "- archiving it";
        const int startHour = live.groups.isEmpty() ? 8 : validHour(live.groups.first().morningStart);
        if (staleDate.isValid() && WallHours::start(staleDate, startHour).toSecsSinceEpoch() < qint64(current))
            dayStart = quint32(WallHours::start(staleDate, startHour).toSecsSinceEpoch());
        else
            dayStart = 0;  // no usable start: the whole day is closed, nothing moves over
    } else {
        // The live day started at dayStart, whatever hour an older program stamped on its groups.
        for (CountGroup& g : live.groups)
            g.morningStart = dayStartHour();
    }
    checkCameraDetectCount(n);
    calcCount(live);

    connect(this, &ResStatisticsParam::sigUpdateRecord, db, &ResStatisticsDatabase::slotUpdateRecord);
    connect(this, &ResStatisticsParam::sigSaveRecord, db, &ResStatisticsDatabase::slotSaveRecord);
    connect(db, &ResStatisticsDatabase::sigLoadFinish, this, &ResStatisticsParam::slotRecvRecord);
    // A closed day is in its archive file now: the page lists it.
    connect(db, &ResStatisticsDatabase::sigDayArchived, this, &ResStatisticsParam::relistPage);
    connect(db, &ResStatisticsDatabase::sigLiveFileSetAside, this, &ResStatisticsParam::tellLiveFileSetAside);
    connect(this, &ResStatisticsParam::sigReadSameDatePart, db, &ResStatisticsDatabase::slotReadSameDatePart);
    connect(db, &ResStatisticsDatabase::sigSameDatePart, this, &ResStatisticsParam::slotSameDatePart);
    if (stale) {
        if (!staleDate.isValid())
            live.date.clear();
        rollOver(current);
    }
    // A day without any group (an unreadable counts row) shows the group being counted.
    shownGroupName = live.groups.isEmpty() ? curGroupName : live.groups.first().groupName;
    // Read here at the start, before the cycle runs; later by the database thread.
    sameDatePart = sameDatePartOf(getCurDBDate());

    for (int i = 0; i < 8; ++i)
        cameraCycleOk.append(true);

    saveTimer = new QTimer(this);
    saveTimer->setInterval(checkPeriodMs());
    connect(saveTimer, &QTimer::timeout, this, &ResStatisticsParam::checkDate);
}

void ResStatisticsParam::setTimer(bool on)
{
    if (!saveTimer)
        return;
    if (on)
        saveTimer->start();
    else
        saveTimer->stop();
}

bool ResStatisticsParam::saveNowBlocking()
{
    if (!db || !dbThread || !dbThread->isRunning())
        return false;
    calcCount(live);
    const QString date = getCurDBDate();
    const QJsonObject json = StuCountToJson(live);
    ResStatisticsDatabase* target = db;
    bool saved = false;
    if (QThread::currentThread() == dbThread)
        return target->saveRecord(date, json, false);
    // Queued behind every save already handed over, so that none of them can overwrite this one.
    QMetaObject::invokeMethod(
        target, [target, date, json, &saved] { saved = target->saveRecord(date, json, false); },
        Qt::BlockingQueuedConnection);
    return saved;
}

void ResStatisticsParam::addRecord(int detectIndex, int /*hour*/, QList<bool> cameraOk, bool lastOfCycle)
{
    if (detectIndex < 0 || detectIndex >= kMaxDetections) {
        qWarning().noquote() << "statistics: record of detection" << detectIndex << "dropped (0 to 7 only)";
        return;
    }
    // The slot of now: the wall-clock hours since the day's start. A time past the day's end (the
    // program started after it, or the minute's check has not come yet) or before its start (the
    // clock went back) rolls the day over first when saving runs, so that no count of the new day
    // is shown under the closed day's date; while saving is stopped (an export works on the day
    // files) the record waits in the slots past the day's end, the nearest slot taking it.
    // The record that rolls the day over reaches the disk with the roll-over, in the new day.
    qint64 slot64 = slotOf(Clock::now());
    ClosedDay closed;
    bool rolled = false;
    if ((slot64 < 0 || slot64 >= kMaxSlots || Clock::now().toSecsSinceEpoch() < qint64(dayStart)
         || Clock::now() >= dayEnd())
        && saveTimer && saveTimer->isActive()) {
        rolled = closeEndedDayOrSave(&closed);
        slot64 = slotOf(Clock::now());
    }
    const int slot = int(qBound<qint64>(0, slot64, kMaxSlots - 1));

    CountGroup* group = findGroup(live, curGroupName);
    if (!group) {
        live.groups.append(freshGroup(curGroupName));
        group = &live.groups.last();
    }
    // Cameras the group lacks (added since the day began) join it, and a detection index the
    // group has no counter for yet gets one (everywhere in the group).
    const int cameras = qMin(cameraOk.size(), cameraCycleOk.size());
    while (group->cameras.size() < cameras) {
        CountCamera c;
        initStuCountCamera(c);
        group->cameras.append(c);
    }
    for (CountCamera& c : group->cameras)
        growDetects(c.detects, qMax(detectIndex + 1, detectCount));
    growDetects(group->summary.detects, detectIndex + 1);

    const int n = qMin(cameraOk.size(), group->cameras.size());
    bool allOk = true;
    for (int j = 0; j < n; ++j) {
        const bool ok = cameraOk.at(j);
        countInto(group->cameras[j].detects[detectIndex], slot, ok);
        allOk = allOk && ok;
        if (j < cameraCycleOk.size())
            cameraCycleOk[j] = cameraCycleOk.at(j) && ok;
    }
    countInto(group->summary.detects[detectIndex], slot, allOk);
    cycleOk = cycleOk && allOk;

    if (lastOfCycle) {
        const int m = qMin(cameraCycleOk.size(), group->cameras.size());
        for (int j = 0; j < m; ++j) {
            countInto(group->cameras[j].summary, slot, cameraCycleOk.at(j));
            cameraCycleOk[j] = true;
        }
        countInto(group->summary.summary, slot, cycleOk);
        cycleOk = true;
    }
    calcCount(*group);
    // The cycle that rolled the day over is on the disk as soon as it is counted: the roll-over
    // is saved with its record, and its last record saves it again when it came later.
    if (rolled) {
        saveRollOver(closed);
    } else if (lastOfCycle && cycleRolledOver) {
        calcCount(live);
        emit sigSaveRecord(getCurDBDate(), StuCountToJson(live), false);
    }
    cycleRolledOver = (rolled || cycleRolledOver) && !lastOfCycle;
    // The page follows production while it shows the current day.
    // (A page not made yet shows nothing to refresh.)
    if (this == instance && StatisticsWidget::instance) {
        StatisticsWidget* page = StatisticsWidget::instance;
        if (page->showsCurrentDay())
            showLiveDay();
        page->checkUpdate();
    }
    emit sigRecordCounted();
}

void ResStatisticsParam::checkDate()
{
    ClosedDay closed;
    if (closeEndedDayOrSave(&closed))
        saveRollOver(closed);
}

bool ResStatisticsParam::closeEndedDayOrSave(ClosedDay* closed)
{
    const QDateTime now = Clock::now();
    const bool isMove = now.toSecsSinceEpoch() < qint64(dayStart) || now >= dayEnd();
    calcCount(live);
    if (!isMove) {
        emit sigSaveRecord(getCurDBDate(), StuCountToJson(live), false);
        return false;
    }
    // The new day starts at the latest morning-shift hour (after a long stop, days without
    // production are skipped).
    *closed = closeDay(latestDayStart(now));
    return true;
}

ResStatisticsParam::ClosedDay ResStatisticsParam::closeDay(quint32 newStart)
{
    // The closed day ends where the new one begins; what was counted in the wall-clock hours
    // from that moment on belongs to the new day.
    const QString closedDate = live.date.isEmpty() ? getCurDBDate() : live.date;
    const qint64 closedWall = WallHours::index(QDateTime::fromSecsSinceEpoch(dayStart));
    dayStart = newStart;
    const qint64 cut = WallHours::index(QDateTime::fromSecsSinceEpoch(dayStart)) - closedWall;
    CountGroupList next;
    for (CountGroup& g : live.groups) {
        CountGroup moved = freshGroup(g.groupName);
        moved.cameras = g.cameras;
        moved.summary = g.summary;
        bool counted = false;
        eachCounter(moved, [](CountDetect& d) { d.OK.clear(); d.NG.clear(); });
        if (cut > 0) {
            // Counter by counter in the same order in both groups.
            QList<CountDetect*> from, to;
            eachCounter(g, [&from](CountDetect& d) { from << &d; });
            eachCounter(moved, [&to](CountDetect& d) { to << &d; });
            for (int i = 0; i < from.size(); ++i) {
                to[i]->OK = cutHours(from[i]->OK, int(cut), &counted);
                to[i]->NG = cutHours(from[i]->NG, int(cut), &counted);
            }
        }
        if (counted)
            next.groups.append(moved);
    }
    calcCount(live);
    const QJsonObject closed = StuCountToJson(live);

    saveConfigLater();
    if (!findGroup(next, curGroupName))
        next.groups.append(freshGroup(curGroupName));
    next.date = getCurDBDate();
    live = next;
    calcCount(live);
    return {closedDate, closed};
}

void ResStatisticsParam::saveRollOver(const ClosedDay& closed)
{
    // The closed day and the new one as it stands reach the disk in one step: the new day's
    // file is made before the closed day leaves the live file.
    calcCount(live);
    emit sigSaveRecord(closed.date, closed.counts, true, StuCountToJson(live));
    relistPage();
}

void ResStatisticsParam::checkCameraDetectCount(int n)
{
    detectCount = n;
    for (CountGroup& g : live.groups) {
        if (g.groupName != curGroupName)
            continue;
        growDetects(g.summary.detects, n);
        for (CountCamera& c : g.cameras)
            growDetects(c.detects, n);
    }
}

void ResStatisticsParam::calcCount(CountDetect& d)
{
    calcCount(d, morningsStart);
}

void ResStatisticsParam::calcCount(CountDetect& d, int dayStartHour)
{
    initStuStatisticsCount(d.morning);
    initStuStatisticsCount(d.night);
    initStuStatisticsCount(d.all);
    // Slot i is the clock hour dayStartHour + i; the morning shift is the k hours from
    // morningsStart on.
    const int k = (morningsEnd + 24 - morningsStart) % 24;
    auto isMorning = [&](int i) { return ((validHour(dayStartHour) + i - morningsStart) % 24 + 24) % 24 < k; };
    for (int i = 0; i < d.OK.size(); ++i) {
        (isMorning(i) ? d.morning : d.night).ok += d.OK.at(i);
        d.all.ok += d.OK.at(i);
    }
    for (int i = 0; i < d.NG.size(); ++i) {
        (isMorning(i) ? d.morning : d.night).ng += d.NG.at(i);
        d.all.ng += d.NG.at(i);
    }
}

void ResStatisticsParam::calcCount(CountCamera& c, int dayStartHour)
{
    for (CountDetect& d : c.detects)
        calcCount(d, dayStartHour);
    calcCount(c.summary, dayStartHour);
}

void ResStatisticsParam::calcCount(CountGroup& g)
{
    for (CountCamera& c : g.cameras)
        calcCount(c, g.morningStart);
    calcCount(g.summary, g.morningStart);
}

void ResStatisticsParam::calcCount(CountGroupList& l)
{
    for (CountGroup& g : l.groups)
        calcCount(g);
}

void ResStatisticsParam::initStuStatisticsCount(sCount& c)
{
    c.ng = 0;
    c.ok = 0;
}

void ResStatisticsParam::initStuCountDetect(CountDetect& d)
{
    d.detectID = -1;
    d.OK.clear();
    d.NG.clear();
    for (int i = 0; i < kSlots; ++i) {
        d.OK.append(0);
        d.NG.append(0);
    }
    initStuStatisticsCount(d.morning);
    initStuStatisticsCount(d.night);
    initStuStatisticsCount(d.all);
}

void ResStatisticsParam::initStuCountCamera(CountCamera& c)
{
    c.cameraID = -1;
    initStuCountDetect(c.summary);
    c.detects.clear();
    growDetects(c.detects, gDNum);
}

void ResStatisticsParam::initStuCountGroup(CountGroup& g, QString name)
{
    g.cameras.clear();
    for (int i = 0; i < numCamera; ++i) {
        CountCamera c;
        initStuCountCamera(c);
        g.cameras.append(c);
    }
    initStuCountCamera(g.summary);
    g.groupName = name;
}

void ResStatisticsParam::initStuCount(CountGroupList& l)
{
    l.groups.clear();
    l.groups.append(freshGroup(QStringLiteral("default")));
    l.date = getCurDBDate();
}

void ResStatisticsParam::normalizeHours(CountGroupList& l)
{
    for (CountGroup& g : l.groups)
        eachCounter(g, [](CountDetect& d) {
            fitHours(d.OK);
            fitHours(d.NG);
        });
}

void ResStatisticsParam::mergeCounts(CountGroupList& into, const CountGroupList& from)
{
    if (into.date.isEmpty())
        into.date = from.date;
    for (const CountGroup& g : from.groups) {
        CountGroup* target = findGroup(into, g.groupName);
        if (!target) {
            into.groups.append(g);
            continue;
        }
        // Both days have the same date: their slots lie the hours between their starts apart.
        const int fromStart = validHour(g.morningStart);
        if (fromStart < validHour(target->morningStart)) {
            const int earlier = validHour(target->morningStart) - fromStart;
            eachCounter(*target, [earlier](CountDetect& d) {
                for (QList<int>* hours : {&d.OK, &d.NG})
                    for (int i = 0; i < earlier; ++i)
                        hours->prepend(0);
            });
            target->morningStart = g.morningStart;
        }
        const int shift = fromStart - validHour(target->morningStart);
        for (int c = 0; c < g.cameras.size(); ++c) {
            if (c >= target->cameras.size()) {
                CountCamera added;
                added.cameraID = g.cameras.at(c).cameraID;
                target->cameras.append(added);
            }
            addCamera(target->cameras[c], g.cameras.at(c), shift);
        }
        addCamera(target->summary, g.summary, shift);
        eachCounter(*target, [](CountDetect& d) {
            padHours(d.OK, kSlots);
            padHours(d.NG, kSlots);
        });
    }
}

QString ResStatisticsParam::getCurDBDate()
{
    return QDateTime::fromSecsSinceEpoch(dayStart).toString(QStringLiteral("yyyy-MM-dd"));
}

QString ResStatisticsParam::getCurGroupName()
{
    return curGroupName;
}

qint64 ResStatisticsParam::slotOf(const QDateTime& t) const
{
    return WallHours::index(t) - WallHours::index(QDateTime::fromSecsSinceEpoch(dayStart));
}

int ResStatisticsParam::dayStartHour() const
{
    return QDateTime::fromSecsSinceEpoch(dayStart).time().hour();
}

QDateTime ResStatisticsParam::dayEnd() const
{
    const QDate started = QDateTime::fromSecsSinceEpoch(dayStart).date();
    return WallHours::start(started.addDays(1), validHour(morningsStart));
}

quint32 ResStatisticsParam::latestDayStart(const QDateTime& now) const
{
    QDateTime start = WallHours::start(now.date(), validHour(morningsStart));
    if (start > now)
        start = WallHours::start(now.date().addDays(-1), validHour(morningsStart));
    return quint32(start.toSecsSinceEpoch());
}

CountGroup ResStatisticsParam::freshGroup(const QString& name) const
{
    CountGroup g;
    initStuCountGroup(g, name);
    g.morningStart = dayStartHour();
    g.nightStart = nightStart;
    return g;
}

void ResStatisticsParam::tellLiveFileSetAside(QString asideName)
{
    StartupNotice notice;
    notice.row = statisticsrows::kRowLiveFileSetAside;
    notice.args = QStringList{asideName};
    const QString text = notice.text();
    qWarning().noquote() << "statistics:" << text;
    emit sigOperatorNotice(text);
    // The running appliance: the operation log keeps it and the operator reads it (the cycle does
    // not wait for the box).
    if (this == instance && gpWin) {
        gpWin->InsertRecord(text, QStringLiteral("info"));
        if (gpWarnBox) {
            gpWarnBox->setText(text);
            gpWarnBox->show();
        }
    }
}

void ResStatisticsParam::relistPage()
{
    // The archived part of the date comes later (slotSameDatePart); the new day is listed now.
    readSameDatePart();
    // A page not made yet lists the days when it is first shown.
    if (this == instance && StatisticsWidget::instance)
        StatisticsWidget::instance->updateList();
}

bool ResStatisticsParam::correctDayStart(const QDateTime& now)
{
    if (dayStart <= quint32(now.toSecsSinceEpoch()))
        return false;
    qWarning().noquote() << "statistics: day start" << dayStart << "lies in the future, moved back";
    dayStart = latestDayStart(now);
    return true;
}
