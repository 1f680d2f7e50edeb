#pragma once
// The production count query by time range: hour-by-hour series of machine cycles, whole cycles
// per camera and results per detection (totals and NG counts) between two times, read from the
// statistics day files without the statistics model. Hours without data are filled with zeros,
// so that every series has one value per hour slot of the range.
//
// The query only reads. It takes everything it needs of the running system in Params (read by
// the caller beforehand), so that it can run on any thread; each run opens its day files on
// connections of its own, removed when it returns.
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>

class QSqlQuery;

namespace CountQuery {

// The longest range answered, in days; a longer one is refused.
constexpr int kMaxDays = 366;

struct Params {
    QDateTime start;            // local times
    QDateTime end;
    QString group;              // the parameter group whose counts are wanted
    int cameraCount = 0;        // cameras of the camera list: zero fill of a day without data
    int detectCount = 0;        // detections per cycle: zero fill
    int shiftMorningHour = 8;   // hour the statistics day starts at: zero fill of a missing day
    QDate today;                // the calendar date of the moment of the query
    QString folder = QStringLiteral(".");  // holds ResStatistics.db and ResStatistics/
    // A day file without a counts row (an older layout): its rows read into a day object
    // {"date", "groups"} of one group. Unset: such a file counts as a day without groups.
    std::function<QJsonObject(QSqlQuery& q, const QString& date, const QString& group)> legacy;
};

// The five series ("detect_all", "detect_ng", "detect_all_detail", "detect_ng_detail",
// "every_detect") written into out (other keys stay).
void run(const Params& p, QJsonObject& out);

// The days of the range that a query reads (the day before the start's date up to the end's):
// false when the times are invalid or the range is longer than kMaxDays.
bool acceptable(const QDateTime& start, const QDateTime& end);

}
