#include "stats/resstatisticsparam.h"

#include "core/globals.h"
#include "platform/sys/clock.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/statisticswidget.h"


#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {

const int kSlots = 24;
const int kMaxDetections = 8;
const quint32 kDaySeconds = 86400;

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

void countInto(CountDetect& d, int slot, bool ok)
{
    ++(ok ? d.OK : d.NG)[slot];
}

void fitHours(QList<int>& hours)
{
    while (hours.size() < kSlots)
        hours.append(0);
    while (hours.size() > kSlots)
        hours.removeLast();
}

void fitHours(CountDetect& d)
{
    fitHours(d.OK);
    fitHours(d.NG);
}

void fitHours(CountCamera& c)
{
    for (CountDetect& d : c.detects)
        fitHours(d);
    fitHours(c.summary);
}

void addHours(QList<int>& into, const QList<int>& from)
{
    while (into.size() < from.size())
        into.append(0);
    for (int i = 0; i < from.size(); ++i)
        into[i] += from.at(i);
}

void addCounter(CountDetect& into, const CountDetect& from)
{
    addHours(into.OK, from.OK);
    addHours(into.NG, from.NG);
}

void addCamera(CountCamera& into, const CountCamera& from)
{
    for (int d = 0; d < from.detects.size(); ++d) {
        if (d < into.detects.size())
            addCounter(into.detects[d], from.detects.at(d));
        else
            into.detects.append(from.detects.at(d));
    }
    addCounter(into.summary, from.summary);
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

    dbThread = new QThread();
    db = new ResStatisticsDatabase(this, nullptr);
    QJsonObject json;
    db->loadCountFromJson(QStringLiteral("ResStatistics.db"), json);
    db->moveToThread(dbThread);
    dbThread->start(QThread::InheritPriority);

    StuCountFromJson(live, json);
    // A live file still holding an earlier day (the program stopped after the day start had
    // moved on, before the closed day was archived): that day is archived under its own date
    // first, and the current day starts empty.
    QString staleDate;
    if (!live.date.isEmpty() && live.date != getCurDBDate()) {
        staleDate = live.date;
        qWarning().noquote() << "statistics: the live file holds the day" << staleDate
                             << "instead of" << getCurDBDate() << "- archiving it";
        initStuCount(live);
        live.groups.first().groupName = curGroupName;
    }
    normalizeHours(live);
    checkCameraDetectCount(n);
    calcCount(live);
    // A day without any group (an unreadable counts row) shows the group being counted.
    shownGroupName = live.groups.isEmpty() ? curGroupName : live.groups.first().groupName;

    connect(this, &ResStatisticsParam::sigUpdateRecord, db, &ResStatisticsDatabase::slotUpdateRecord);
    connect(this, &ResStatisticsParam::sigSaveRecord, db, &ResStatisticsDatabase::slotSaveRecord);
    connect(db, &ResStatisticsDatabase::sigLoadFinish, this, &ResStatisticsParam::slotRecvRecord);
    // A closed day: the page lists the days again (its first row is the new day).
    connect(this, &ResStatisticsParam::sigSaveRecord, this, [this](QString, QJsonObject, bool isMove) {
        // A page not made yet lists the days when it is first shown.
        if (isMove && this == instance && StatisticsWidget::instance)
            StatisticsWidget::instance->updateList();
    });
    if (!staleDate.isEmpty())
        QMetaObject::invokeMethod(db, "slotSaveRecord", Qt::QueuedConnection, Q_ARG(QString, staleDate),
                                  Q_ARG(QJsonObject, json), Q_ARG(bool, true));

    for (int i = 0; i < 8; ++i)
        cameraCycleOk.append(true);

    saveTimer = new QTimer(this);
    saveTimer->setInterval(60000);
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
    CountGroup* group = findGroup(live, curGroupName);
    if (!group) {
        CountGroup fresh;
        fresh.morningStart = 8;
        fresh.nightStart = 20;
        initStuCountGroup(fresh, curGroupName);
        live.groups.append(fresh);
        group = &live.groups.last();
    }
    // A detection index the group has no counter for yet gets one (everywhere in the group).
    for (CountCamera& c : group->cameras)
        growDetects(c.detects, detectIndex + 1);
    growDetects(group->summary.detects, detectIndex + 1);

    const quint32 since = quint32(Clock::now().toSecsSinceEpoch()) - dayStart;
    const int slot = since / 3600u <= 23u ? int(since / 3600u) : 23;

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
    const QDateTime now = Clock::now();
    const quint32 diff = quint32(now.toSecsSinceEpoch()) - dayStart;
    const bool isMove = diff > kDaySeconds - 1;
    calcCount(live);
    emit sigSaveRecord(getCurDBDate(), StuCountToJson(live), isMove);
    if (!isMove)
        return;
    // The new day starts at the morning-shift hour; before that hour (a roll-over after a long
    // stop, a clock set back) it is the previous day's, never one in the future.
    dayStart = latestDayStart(now);
    saveConfig();
    CountGroup fresh;
    fresh.morningStart = 8;
    fresh.nightStart = 20;
    initStuCountGroup(fresh, curGroupName);
    live.groups.clear();
    live.groups.append(fresh);
    live.date = getCurDBDate();
    calcCount(live);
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
    initStuStatisticsCount(d.morning);
    initStuStatisticsCount(d.night);
    initStuStatisticsCount(d.all);
    const int k = (morningsEnd + 24 - morningsStart) % 24;
    for (int i = 0; i < d.OK.size(); ++i) {
        (i < k ? d.morning : d.night).ok += d.OK.at(i);
        d.all.ok += d.OK.at(i);
    }
    for (int i = 0; i < d.NG.size(); ++i) {
        (i < k ? d.morning : d.night).ng += d.NG.at(i);
        d.all.ng += d.NG.at(i);
    }
}

void ResStatisticsParam::calcCount(CountCamera& c)
{
    for (CountDetect& d : c.detects)
        calcCount(d);
    calcCount(c.summary);
}

void ResStatisticsParam::calcCount(CountGroup& g)
{
    for (CountCamera& c : g.cameras)
        calcCount(c);
    calcCount(g.summary);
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
    CountGroup g;
    initStuCountGroup(g, QStringLiteral("default"));
    l.groups.clear();
    l.groups.append(g);
    l.date = getCurDBDate();
}

void ResStatisticsParam::normalizeHours(CountGroupList& l)
{
    for (CountGroup& g : l.groups) {
        for (CountCamera& c : g.cameras)
            fitHours(c);
        fitHours(g.summary);
    }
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
        for (int c = 0; c < g.cameras.size(); ++c) {
            if (c < target->cameras.size())
                addCamera(target->cameras[c], g.cameras.at(c));
            else
                target->cameras.append(g.cameras.at(c));
        }
        addCamera(target->summary, g.summary);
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

quint32 ResStatisticsParam::latestDayStart(const QDateTime& now) const
{
    const int hour = morningsStart >= 0 && morningsStart <= 23 ? morningsStart : 8;
    QDateTime start(now.date(), QTime(hour, 0, 0));
    if (start > now)
        start = start.addDays(-1);
    return quint32(start.toSecsSinceEpoch());
}

bool ResStatisticsParam::correctDayStart(const QDateTime& now)
{
    if (dayStart <= quint32(now.toSecsSinceEpoch()))
        return false;
    qWarning().noquote() << "statistics: day start" << dayStart << "lies in the future, moved back";
    dayStart = latestDayStart(now);
    return true;
}
