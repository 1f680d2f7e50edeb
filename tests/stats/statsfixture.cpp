/*
 * Prepares the files a statistics model starts from, runs the model at a fixed clock time, and
 * reads stored days back through the sqlite3 shell instead of the model's own loader. File names
 * are relative, so the files land in the current directory. Reading runs from sqlite through
 * dayJson to counter, on which hours, total and cyclesByHour build. SetUp sets the global camera
 * and detection counts before start creates a model, and drain and cycle need that model to exist.
 */
#include "statsfixture.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "platform/sys/clock.h"
#include "stats/resstatisticsdatabase.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace statstest {

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

quint32 secs(const QString& text)
{
    return quint32(at(text).toSecsSinceEpoch());
}

void installShippedTemplate()
{
    const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/ResStatisticsNULL.db");
    ASSERT_TRUE(QFile::exists(shipped));
    // QFile::copy refuses to overwrite, so a template left by an earlier test has to go first.
    QFile::remove(QStringLiteral("ResStatisticsNULL.db"));
    ASSERT_TRUE(QFile::copy(shipped, QStringLiteral("ResStatisticsNULL.db")));
}

QString sqlite(const QString& file, const QString& sql)
{
    QString error;
    const QString text = mmtest::sqlShellText(file, sql, {}, &error);
    // An ASSERT can't be used in a function that returns a value, so after a tool failure the
    // caller still gets whatever text came out.
    EXPECT_TRUE(error.isEmpty()) << file.toStdString() << ": " << error.toStdString();
    return text.trimmed();
}

QJsonObject dayJson(const QString& file)
{
    // Fetched as hex so that line breaks and non-ASCII characters in the JSON pass through the
    // tool's text output unchanged.
    const QString hex = sqlite(file, QStringLiteral("select hex(value1) from resstatistics where name='statisticsjson'"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromHex(hex.toLatin1()), &error);
    // A missing row gives empty text, which the parser reports as an error. That case is allowed
    // and ends as an empty object.
    if (!hex.isEmpty()) {
        EXPECT_EQ(error.error, QJsonParseError::NoError) << file.toStdString();
    }
    return doc.object();
}

void writeShiftFile(const QString& dayStart)
{
    writeShiftFile(dayStart, 8, 20, 20, 8);
}

void writeShiftFile(const QString& dayStart, int morningsStart, int morningsEnd, int nightStart, int nightEnd)
{
    QJsonObject o;
    // The start time is written as a string of epoch seconds, while the four hours are JSON
    // numbers.
    o.insert(QStringLiteral("time"), QString::number(secs(dayStart)));
    o.insert(QStringLiteral("morningsStart"), morningsStart);
    o.insert(QStringLiteral("morningsEnd"), morningsEnd);
    o.insert(QStringLiteral("nightStart"), nightStart);
    o.insert(QStringLiteral("nightEnd"), nightEnd);
    mmtest::writeFile(QStringLiteral("resstatistics.json"), QJsonDocument(o).toJson());
}

void makeDayFile(const QString& file, const QJsonObject& day)
{
    QString sql = QStringLiteral("create table resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);");
    if (!day.isEmpty()) {
        QString text = QString::fromUtf8(QJsonDocument(day).toJson());
        // Quotes are doubled for the SQL literal: it's becomes it''s.
        sql += QStringLiteral("insert into resstatistics values ('statisticsjson', '%1', '');")
                   .arg(text.replace(QLatin1Char('\''), QStringLiteral("''")));
    }
    sqlite(file, sql);
}

QJsonObject counter(const QJsonObject& day, const QString& group, int camera, int detect)
{
    for (const QJsonValue& g : day.value(QStringLiteral("groups")).toArray()) {
        if (g.toObject().value(QStringLiteral("groupName")).toString() != group)
            continue;
        // Summaries are stored under ID -1, so camera 8 with detection 8 looks for cameraID -1 and
        // detectID -1.
        const int cameraId = camera == 8 ? -1 : camera;
        const int detectId = detect == 8 ? -1 : detect;
        for (const QJsonValue& c : g.toObject().value(QStringLiteral("datas")).toArray()) {
            if (c.toObject().value(QStringLiteral("cameraID")).toInt() != cameraId)
                continue;
            for (const QJsonValue& d : c.toObject().value(QStringLiteral("data")).toArray()) {
                if (d.toObject().value(QStringLiteral("detectID")).toInt() == detectId)
                    return d.toObject();
            }
        }
    }
    return QJsonObject();
}

QList<int> hours(const QJsonObject& day, const QString& group, int camera, int detect, const char* key)
{
    QList<int> out;
    // An unknown counter or key reads as an empty array, so the list is empty and total returns 0.
    for (const QJsonValue& v : counter(day, group, camera, detect).value(QLatin1String(key)).toArray())
        out.append(v.toInt());
    return out;
}

int total(const QJsonObject& day, const QString& group, int camera, int detect, const char* key)
{
    int sum = 0;
    for (int v : hours(day, group, camera, detect, key))
        sum += v;
    return sum;
}

QMap<QDateTime, int> cyclesByHour(const QJsonObject& day, const QString& group)
{
    QMap<QDateTime, int> out;
    // Stays -1 when the group isn't found, while a found group without a morningStart counts from
    // 8.
    int startHour = -1;
    for (const QJsonValue& g : day.value(QStringLiteral("groups")).toArray())
        if (g.toObject().value(QStringLiteral("groupName")).toString() == group)
            startHour = g.toObject().value(QStringLiteral("morningStart")).toInt(8);
    if (startHour < 0)
        return out;
    const QDate date = QDate::fromString(day.value(QStringLiteral("date")).toString(), QStringLiteral("yyyy-MM-dd"));
    const QList<int> ok = hours(day, group, 8, 8, "OK");
    const QList<int> ng = hours(day, group, 8, 8, "NG");
    // Slot i is the hour the wall clock shows i hours after the start hour.
    for (int i = 0; i < qMax(ok.size(), ng.size()); ++i)
        if (ok.value(i) + ng.value(i))
            out[QDateTime(date.addDays((startHour + i) / 24), QTime((startHour + i) % 24, 0))] += ok.value(i) + ng.value(i);
    return out;
}

QJsonObject oneCount(const QString& date, const QString& group, int camera, int detect, int slot, int ok)
{
    CountGroupList day;
    day.date = date;
    CountGroup g;
    ResStatisticsParam::initStuCountGroup(g, group);
    // References into g, so the count must be set before g is appended to the day. Camera,
    // detection and slot must be indexes that initStuCountGroup has created.
    CountCamera& c = camera == 8 ? g.summary : g.cameras[camera];
    CountDetect& d = detect == 8 ? c.summary : c.detects[detect];
    d.OK[slot] = ok;
    day.groups.append(g);
    return ResStatisticsParam::StuCountToJson(day);
}

void StatsTest::SetUp()
{
    // The table outlasts a single test, so it is filled only while this entry is still empty.
    if (gaLanStr[544][1].isEmpty())
        fillLanguageTable();
    savedNumCamera = numCamera;
    savedDNum = gDNum;
    numCamera = 2;
    gDNum = 2;
    installShippedTemplate();
}

void StatsTest::TearDown()
{
    // The model goes first, so it never runs with the restored counts.
    model.reset();
    numCamera = savedNumCamera;
    gDNum = savedDNum;
}

ResStatisticsParam& StatsTest::start(const QString& now, const QString& groupName, int detections)
{
    Clock::setFixed(at(now));
    // Destroys the old model before the new one is constructed; the assignment alone would let
    // both exist for a moment.
    model.reset();
    model = std::make_unique<ResStatisticsParam>();
    model->init(groupName, detections);
    return *model;
}

void StatsTest::drain()
{
    ASSERT_TRUE(model && model->db);
    // The empty call queues behind earlier work on the database object's thread and blocks until
    // it has run. Work posted there later needs another drain, and answers queued to the calling
    // thread still need its event loop.
    QMetaObject::invokeMethod(model->db, [] {}, Qt::BlockingQueuedConnection);
}

void StatsTest::cycle(int ngCamera, int ngDetect)
{
    for (int d = 0; d < model->detectCount; ++d) {
        QList<bool> ok;
        // With two cameras and two detections, cycle(1, 0) records {true, false}, then {true,
        // true} with the last-detection flag set. The default -1 matches no index.
        for (int c = 0; c < numCamera; ++c)
            ok.append(!(c == ngCamera && d == ngDetect));
        model->addRecord(d, 0, ok, d == model->detectCount - 1);
    }
}

}
