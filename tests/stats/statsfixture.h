#pragma once
// A statistics model in the test's program folder, at a chosen time, and the day files read
// back with the sqlite3 command-line tool.
#include "stats/resstatisticsparam.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace statstest {

// Local date and time "yyyy-MM-dd hh:mm:ss".
QDateTime at(const QString& text);
quint32 secs(const QString& text);

// The shipped empty day file, copied into the program folder as ResStatisticsNULL.db.
void installShippedTemplate();
// Output of the sqlite3 tool on file, trimmed; fails the test when the tool fails.
QString sqlite(const QString& file, const QString& sql);
// The counts row of a day file as JSON (read with the sqlite3 tool); empty without a row.
QJsonObject dayJson(const QString& file);
// A shift settings file with that day start and the default hours, or the given ones.
void writeShiftFile(const QString& dayStart);
void writeShiftFile(const QString& dayStart, int morningsStart, int morningsEnd, int nightStart, int nightEnd);
// A day file made with the sqlite3 tool: the table and, when given, the counts row.
void makeDayFile(const QString& file, const QJsonObject& day = QJsonObject());

// One counter of a day JSON: group name, camera (8 = summary), detection (8 = summary).
QJsonObject counter(const QJsonObject& day, const QString& group, int camera, int detect);
QList<int> hours(const QJsonObject& day, const QString& group, int camera, int detect, const char* key);
int total(const QJsonObject& day, const QString& group, int camera, int detect, const char* key);

// Machine cycles (OK + NG of the whole-cycle summary) of a group of a day JSON, by the clock hour
// each slot counts: the day's date at the group's morningStart, plus the slot's hours. Empty
// slots are left out.
QMap<QDateTime, int> cyclesByHour(const QJsonObject& day, const QString& group);

// A day with one group whose counter (camera, detect) holds `ok` in OK slot `slot`.
QJsonObject oneCount(const QString& date, const QString& group, int camera, int detect, int slot, int ok);

class StatsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A started model (init with groupName and detections) at the fixed time `now`.
    ResStatisticsParam& start(const QString& now, const QString& groupName = QStringLiteral("default"),
                              int detections = 2);
    // Waits until the database thread has done everything handed to it so far.
    void drain();
    // One machine cycle of the model's detections, every camera OK unless ngCamera names one.
    void cycle(int ngCamera = -1, int ngDetect = -1);

    std::unique_ptr<ResStatisticsParam> model;
    int savedNumCamera = 0;
    int savedDNum = 0;
};

}
