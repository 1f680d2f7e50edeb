// The shift settings file "resstatistics.json": the start of the current statistics day
// ("time", decimal seconds since the epoch, as text) and the four shift hours.
#include "stats/resstatisticsparam.h"

#include "core/startupnotices.h"
#include "platform/sys/clock.h"
#include "stats/statisticsrows.h"
#include "stats/wallhours.h"
#include "stats/statsfiles.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QThread>

namespace {

const QString kConfigFile = QStringLiteral("resstatistics.json");
// The GUI thread's writes and those the database thread makes for it, each thread under a
// temporary name of its own; a roll-over's write that the database thread makes late never puts
// back older hours that the page's Confirm stored meanwhile.
const QString kLaterTmp = kConfigFile + QStringLiteral(".next");
StatsFiles::NewestWrites& shiftFileWrites()
{
    static StatsFiles::NewestWrites writes(kConfigFile);
    return writes;
}

struct ShiftHour {
    const char* key;
    int ResStatisticsParam::*member;
    int fallback;  // taken for an hour outside 0..23
};

const ShiftHour kHours[] = {
    {"morningsStart", &ResStatisticsParam::morningsStart, 8},
    {"morningsEnd", &ResStatisticsParam::morningsEnd, 20},
    {"nightStart", &ResStatisticsParam::nightStart, 20},
    {"nightEnd", &ResStatisticsParam::nightEnd, 8},
};

// What keeps the file from being read whole; empty when it can be.
QString shiftFileDamage(const QJsonDocument& doc)
{
    if (!doc.isObject())
        return QStringLiteral("holds no object");
    const QJsonObject o = doc.object();
    bool decimal = false;
    const QJsonValue time = o.value(QStringLiteral("time"));
    const quint32 start = time.toString().toUInt(&decimal);
    if (!time.isString() || !decimal || start == 0)
        return QStringLiteral("has no day start");
    for (const ShiftHour& h : kHours) {
        const QJsonValue v = o.value(QLatin1String(h.key));
        if (!v.isDouble() || v.toDouble() != double(v.toInt()))
            return QStringLiteral("has no hour %1").arg(QLatin1String(h.key));
    }
    return QString();
}

// The hour of json under h's key; one outside the day gives no time of day to start a shift at,
// and the fallback is taken.
int shiftHourOf(const QJsonObject& json, const ShiftHour& h)
{
    const int hour = json.value(QLatin1String(h.key)).toInt(0);
    if (hour >= 0 && hour <= 23)
        return hour;
    qWarning().noquote() << "statistics: shift hour" << h.key << "=" << hour << "is not 0..23, taking" << h.fallback;
    return h.fallback;
}

} // namespace

void ResStatisticsParam::laodConfig()
{
    // New files a power cut left unnamed.
    QFile::remove(kConfigFile + QStringLiteral(".tmp"));
    QFile::remove(kConfigFile + QStringLiteral(".next"));
    QFile f(kConfigFile);
    if (!f.open(QIODevice::ReadOnly)) {
        createNewTime();
        saveConfig();
        return;
    }
    const QByteArray text = f.readAll();
    f.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "laodConfig fail, Error parsing JSON:" << error.errorString();
        createNewTime();
        saveConfig();
        return;
    }
    // Read whole or not at all: a day start of 0 (1970) or hours of 0 taken from a file that
    // lacks them would start a statistics day nobody set.
    const QString why = shiftFileDamage(doc);
    if (!why.isEmpty()) {
        for (const ShiftHour& h : kHours)
            this->*h.member = h.fallback;
        createNewTime();
        if (dayStart > quint32(Clock::now().toSecsSinceEpoch()))
            dayStart = quint32(WallHours::start(Clock::now().date().addDays(-1), morningsStart).toSecsSinceEpoch());
        saveConfig();
        const QString started = QDateTime::fromSecsSinceEpoch(dayStart).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        qWarning().noquote() << "statistics:" << kConfigFile << why << "- taking the default hours, day start" << started;
        addStartupNotice(statisticsrows::kRowShiftFileDefaults, {why, started});
        return;
    }
    laodConfigFromJson(doc.object());
}

void ResStatisticsParam::laodConfigFromJson(QJsonObject json)
{
    if (json.contains(QStringLiteral("time")))
        dayStart = json.value(QStringLiteral("time")).toString().toUInt();
    for (const ShiftHour& h : kHours)
        this->*h.member = shiftHourOf(json, h);
}

QJsonObject ResStatisticsParam::hoursInMemory() const
{
    QJsonObject o;
    for (const ShiftHour& h : kHours)
        o.insert(QLatin1String(h.key), this->*h.member);
    return o;
}

QByteArray ResStatisticsParam::shiftFileOf(const QJsonObject& json) const
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), QString::number(dayStart));
    for (const ShiftHour& h : kHours)
        o.insert(QLatin1String(h.key), shiftHourOf(json, h));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool ResStatisticsParam::saveConfig()
{
    return saveConfigOf(hoursInMemory());
}

bool ResStatisticsParam::saveConfigOf(const QJsonObject& json)
{
    StatsFiles::NewestWrites& writes = shiftFileWrites();
    if (writes.write(shiftFileOf(json), writes.ask(), kConfigFile + QStringLiteral(".tmp")))
        return true;
    qWarning().noquote() << "statistics: cannot write" << kConfigFile;
    return false;
}

void ResStatisticsParam::saveConfigLater()
{
    const QByteArray bytes = shiftFileOf(hoursInMemory());
    const quint64 number = shiftFileWrites().ask();
    auto write = [bytes, number] {
        if (!shiftFileWrites().write(bytes, number, kLaterTmp))
            qWarning().noquote() << "statistics: cannot write" << kConfigFile << "at the roll-over";
    };
    // Queued behind the saves handed over before it, ahead of the roll-over's own save.
    if (db && dbThread && dbThread->isRunning() && QThread::currentThread() != dbThread)
        QMetaObject::invokeMethod(db, write, Qt::QueuedConnection);
    else
        write();
}

bool ResStatisticsParam::checkParam(QJsonObject& json)
{
    json.insert(QStringLiteral("time"), QString::number(dayStart));
    for (const ShiftHour& h : kHours) {
        if (json.value(QLatin1String(h.key)).toInt(0) != this->*h.member)
            return true;
    }
    return false;
}

void ResStatisticsParam::createNewTime()
{
    dayStart = quint32(WallHours::start(Clock::now().date(), morningsStart).toSecsSinceEpoch());
}
