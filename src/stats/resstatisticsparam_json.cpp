// The day counts JSON: {"date", "groups": [{"groupName", "morningStart", "nightStart",
// "cameraCount", "detectCount", "datas": [camera..., summary camera]}]}, a camera being
// {"cameraID", "data": [counter..., summary counter]} and a counter {"detectID", "OK", "NG"}.
// Positions decide: the ids written are the positions, -1 for a summary.
#include "stats/resstatisticsparam.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

QJsonArray hoursToJson(const QList<int>& hours)
{
    QJsonArray a;
    for (int v : hours)
        a.append(v);
    return a;
}

// Anything but an array gives an empty list. An entry that is not a whole number becomes 0 instead
// of being skipped, because the index is the hour slot: [4, "x", 7] reads as 4, 0, 7, and the 7
// stays in slot 2.
QList<int> hoursFromJson(const QJsonValue& v)
{
    QList<int> hours;
    for (const QJsonValue& e : v.toArray())
        hours.append(e.toInt(0));
    return hours;
}

} // namespace

QJsonObject ResStatisticsParam::StuCountDetectToJson(const CountDetect& d, int id)
{
    QJsonObject o;
    o.insert(QStringLiteral("detectID"), id);
    o.insert(QStringLiteral("OK"), hoursToJson(d.OK));
    o.insert(QStringLiteral("NG"), hoursToJson(d.NG));
    return o;
}

// detectCount is an output: it receives the number of counters in c without the summary one, so
// the "data" array is one longer.
QJsonObject ResStatisticsParam::StuCountCameraToJson(const CountCamera& c, int id, int& detectCount)
{
    QJsonArray data;
    for (int i = 0; i < c.detects.size(); ++i)
        data.append(StuCountDetectToJson(c.detects.at(i), i));
    data.append(StuCountDetectToJson(c.summary, -1));
    detectCount = c.detects.size();
    QJsonObject o;
    o.insert(QStringLiteral("cameraID"), id);
    o.insert(QStringLiteral("data"), data);
    return o;
}

QJsonObject ResStatisticsParam::StuCountGroupToJson(const CountGroup& g)
{
    QJsonArray datas;
    int detects = 0;
    for (int i = 0; i < g.cameras.size(); ++i)
        datas.append(StuCountCameraToJson(g.cameras.at(i), i, detects));
    // Each call overwrites detects, so the value left for "detectCount" is that of this last call:
    // two cameras and a summary with 3 counters each give 3, not 9.
    datas.append(StuCountCameraToJson(g.summary, -1, detects));
    QJsonObject o;
    o.insert(QStringLiteral("cameraCount"), g.cameras.size());
    o.insert(QStringLiteral("detectCount"), detects);
    o.insert(QStringLiteral("groupName"), g.groupName);
    o.insert(QStringLiteral("morningStart"), g.morningStart);
    o.insert(QStringLiteral("nightStart"), g.nightStart);
    o.insert(QStringLiteral("datas"), datas);
    return o;
}

QJsonObject ResStatisticsParam::StuCountToJson(const CountGroupList& l)
{
    QJsonArray groups;
    for (const CountGroup& g : l.groups)
        groups.append(StuCountGroupToJson(g));
    QJsonObject o;
    o.insert(QStringLiteral("date"), l.date);
    o.insert(QStringLiteral("groups"), groups);
    return o;
}

// Fills just the hour lists and the id. The morning, night and all totals that getCount reads are
// not in the JSON, so slotRecvRecord runs calcCount after parsing.
void ResStatisticsParam::StuCountDetectFromJson(CountDetect& d, const QJsonObject& json)
{
    d.OK = hoursFromJson(json.value(QStringLiteral("OK")));
    d.NG = hoursFromJson(json.value(QStringLiteral("NG")));
    d.detectID = json.value(QStringLiteral("detectID")).toInt(0);
}

void ResStatisticsParam::StuCountCameraFromJson(CountCamera& c, const QJsonObject& json)
{
    c.detects.clear();
    for (const QJsonValue& v : json.value(QStringLiteral("data")).toArray()) {
        const QJsonObject o = v.toObject();
        // A missing detectID reads as 0 and so counts as an ordinary counter; of several -1
        // entries the last one wins.
        if (o.value(QStringLiteral("detectID")).toInt(0) == -1) {
            StuCountDetectFromJson(c.summary, o);
        } else {
            CountDetect d;
            StuCountDetectFromJson(d, o);
            c.detects.append(d);
        }
    }
    c.cameraID = json.value(QStringLiteral("cameraID")).toInt(0);
}

void ResStatisticsParam::StuCountGroupFromJson(CountGroup& g, const QJsonObject& json)
{
    g.cameras.clear();
    for (const QJsonValue& v : json.value(QStringLiteral("datas")).toArray()) {
        const QJsonObject o = v.toObject();
        // The summary camera goes through the same reader as the others, so it brings its own
        // counters and its own summary counter.
        if (o.value(QStringLiteral("cameraID")).toInt(0) == -1) {
            StuCountCameraFromJson(g.summary, o);
        } else {
            CountCamera c;
            StuCountCameraFromJson(c, o);
            g.cameras.append(c);
        }
    }
    g.groupName = json.value(QStringLiteral("groupName")).toString();
    // The defaults 8 and 20 apply when the value is missing or no whole number. A stored number
    // outside 0 to 23 passes unchanged; getRes then counts from hour 8.
    g.morningStart = json.value(QStringLiteral("morningStart")).toInt(8);
    g.nightStart = json.value(QStringLiteral("nightStart")).toInt(20);
}

void ResStatisticsParam::StuCountFromJson(CountGroupList& l, const QJsonObject& json)
{
    l.date = json.value(QStringLiteral("date")).toString();
    l.groups.clear();
    for (const QJsonValue& v : json.value(QStringLiteral("groups")).toArray()) {
        CountGroup g;
        // Set beforehand so that a group whose "datas" holds no summary camera still has its
        // summary marked with -1.
        g.summary.cameraID = -1;
        StuCountGroupFromJson(g, v.toObject());
        l.groups.append(g);
    }
}
