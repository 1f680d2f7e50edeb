// The production count query as the statistics offer it: the running system's state around
// CountQuery.
#include "stats/resstatisticsdatabase.h"

#include "core/globals.h"
#include "engine/cameramanager.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "stats/countgroup.h"
#include "stats/resstatisticsparam.h"

#include <QSqlQuery>

CountQuery::Params ResStatisticsDatabase::countParams(const QString& start, const QString& end, QString group)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    if (group.isEmpty() && gpWPara)
        group = gpWPara->getCurGroupName();
    CountQuery::Params p;
    p.start = QDateTime::fromString(start, format);
    p.end = QDateTime::fromString(end, format);
    p.group = group;
    // The camera list of the manager (none before the cameras were looked for).
    p.cameraCount = CameraManager::_instance ? CameraManager::_instance->cameras.size() : 0;
    p.detectCount = gDNum;
    if (ResStatisticsParam::instance)
        p.shiftMorningHour = ResStatisticsParam::instance->morningsStart;
    p.today = Clock::now().date();
    // An older day file, converted in memory as the database converts it (numCamera and gDNum
    // are set once at start-up).
    p.legacy = [](QSqlQuery& q, const QString& date, const QString& name) {
        CountGroup g;
        g.morningStart = 8;
        g.nightStart = 20;
        ResStatisticsParam::initStuCountGroup(g, QStringLiteral("default"));
        loadCountFromJson(g, q);
        g.groupName = name;
        CountGroupList day;
        day.date = date;
        day.groups.append(g);
        return ResStatisticsParam::StuCountToJson(day);
    };
    return p;
}

void ResStatisticsDatabase::loadCount(QString start, QString end, QJsonObject& out, QString group)
{
    CountQuery::run(countParams(start, end, group), out);
}
