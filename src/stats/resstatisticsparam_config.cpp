// The shift settings file "resstatistics.json": the start of the current statistics day
// ("time", decimal seconds since the epoch, as text) and the four shift hours.
#include "stats/resstatisticsparam.h"

#include "platform/sys/clock.h"
#include "stats/statsfiles.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString kConfigFile = QStringLiteral("resstatistics.json");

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

} // namespace

void ResStatisticsParam::laodConfig()
{
    QFile::remove(kConfigFile + QStringLiteral(".tmp"));  // a new file a power cut left unnamed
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
    laodConfigFromJson(doc.object());
}

void ResStatisticsParam::laodConfigFromJson(QJsonObject json)
{
    if (json.contains(QStringLiteral("time")))
        dayStart = json.value(QStringLiteral("time")).toString().toUInt();
    for (const ShiftHour& h : kHours) {
        int hour = json.value(QLatin1String(h.key)).toInt(0);
        // An hour outside the day gives no time of day to start a shift at.
        if (hour < 0 || hour > 23) {
            qWarning().noquote() << "statistics: shift hour" << h.key << "=" << hour << "is not 0..23, taking"
                                 << h.fallback;
            hour = h.fallback;
        }
        this->*h.member = hour;
    }
}

void ResStatisticsParam::saveConfig()
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), QString::number(dayStart));
    for (const ShiftHour& h : kHours)
        o.insert(QLatin1String(h.key), this->*h.member);
    if (!StatsFiles::writeReplacing(kConfigFile, QJsonDocument(o).toJson(QJsonDocument::Indented)))
        qWarning().noquote() << "statistics: cannot write" << kConfigFile;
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
    const QDateTime start(Clock::now().date(), QTime(morningsStart, 0, 0));
    dayStart = quint32(start.toSecsSinceEpoch());
}
