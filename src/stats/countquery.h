#pragma once
// The production count query by time range: hour-by-hour series of machine cycles, whole cycles
// per camera and results per detection (totals and NG counts) between two times, read from the
// statistics day files without the statistics model. Every series has one value per clock hour
// from the hour of the start to the hour of the end; each day's slots count at the hours they
// hold (from the start hour the day's groups carry), hours without data are zeros.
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
    // A day without data that reaches into the range gives the series these many camera arrays
    // and detection objects; it is taken to start at shiftMorningHour.
    int cameraCount = 0;        // cameras of the camera list
    int detectCount = 0;        // detections per cycle
    int shiftMorningHour = 8;   // hour the statistics day starts at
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
