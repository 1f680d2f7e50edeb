#pragma once
// The statistics day files: one SQLite file per statistics day with the table resstatistics
// (name, value1, value2) and the row "statisticsjson" holding the day counts JSON.
//   ResStatistics.db               the current day (the live file), saved every 60 s
//   ResStatisticsNULL.db           the shipped empty file, installed as the live file when it is
//                                  missing and after every archive step
//   ./ResStatistics/<date>.db      one file per past day, named with the date of its start
//
// Created in the GUI thread by ResStatisticsParam::init, which loads the live file through it and
// then moves it into a thread of its own; after that its slots run there, fed by queued signals
// carrying the date, a JSON copy and the move flag by value.
//
// A closed day is archived so that a kill or a power cut at any moment leaves every count on the
// disk once: in the live file, in its archive file, in "./ResStatistics/<date>.db.part" or beside
// the live file (finished at the next save or start):
//   - first the new day's counts (what was counted after the closed day's end) go into
//     "ResStatistics.db.next", then the closed day into the live file, marked "closed"; a start
//     that finds the mark finishes the step, one that finds no mark drops the new day's file (the
//     live file still holds everything, and the model closes the day again);
//   - no archive of that date yet: the live file is renamed into the archive, then the new day's
//     file (or the template) becomes the live file;
//   - an archive of that date exists (the clock went back): the live file is renamed to
//     "<date>.db.part", the two days are added up slot by slot into "<date>.db.tmp", which is
//     renamed to "<date>.db.merged" and then over the archive; an archive that is damaged is set
//     aside (setAsideDamagedFile) and the day takes its place;
//   - the archive folder cannot take the day: the live file waits beside itself as
//     "ResStatistics-<date>-<n>.unarchived" until it can; the page, the count query and the
//     export read the day from there meanwhile;
//   - the live file does not open: the day's JSON goes straight into its archive file (added to
//     one of the same date); a live file damaged inside is set aside and the day saved anew;
//   - all of that fails: the day is kept in memory, tried again at every later save, and the live
//     file holding it is not written over.
#include "stats/countquery.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QSqlDatabase;
class QSqlQuery;
class ResStatisticsParam;
struct CountGroup;
struct CountCamera;
struct CountDetect;

class ResStatisticsDatabase : public QObject {
    Q_OBJECT
public:
    // Installs the live file when it is missing and tests it: a live file that does not open is set
    // aside (setAsideDamagedFile), the template installed in its place and a start-up notice left
    // for the operator; the start goes on. Creates the table when it is missing.
    explicit ResStatisticsDatabase(ResStatisticsParam* param, QObject* parent = nullptr);

    // GUI thread, from init, before the object moves to its thread: reads a day file (with the
    // model's date and group for a legacy live file) into json; json stays untouched when the
    // file does not open.
    void loadCountFromJson(QString dbPath, QJsonObject& json);

    // The save of one day (slotSaveRecord's work): true when the live file holds json. A closed
    // day (isMove) comes with the new day's counts (next), which follow it in the live file.
    bool saveRecord(const QString& curDate, const QJsonObject& json, bool isMove,
                    const QJsonObject& next = QJsonObject());

    // Upserts the row statisticsjson with json in indented layout.
    static bool saveCountFromJson(QJsonObject json, QSqlQuery query);
    static bool tableExists(QSqlQuery& query, const QString& tableName);
    // The legacy rows C<c>_D<d> into a fresh group (cameras 0..numCamera-1 and 8, detections
    // 0..gDNum-1 and 8); the group is named "default". Always true.
    static bool loadCountFromJson(CountGroup& group, QSqlQuery& query);
    static void loadCountCamera(CountCamera& camera, int c, QSqlQuery& query);
    static void loadCountDetect(CountDetect& detect, int c, int d, QSqlQuery& query);
    // The file name of a path without its folder and its last suffix.
    static QString removeSuffix(QString path);

    // The connection name of base for the calling thread ("dbResStatistics",
    // "dbFindResStatistics"): a connection may be used by one thread only, and the database
    // thread, the GUI thread and the count query's callers all read the same files.
    static QString connectionName(const QString& base);

    // The day counts of a day file as a JSON object (empty when it does not open or its row is
    // not an object); legacy rows are migrated and written back. liveDate and liveGroup name a
    // legacy live file's day and group.
    // With writeBack false the file is only read (the export program).
    static QJsonObject readDayFile(const QString& dbPath, bool* opened, const QString& liveDate = QString(),
                                   const QString& liveGroup = QString(), bool writeBack = true);
    // Whether the day counts read from a file are a day: a counts row whose text is no day object
    // is a day that cannot be read, as is a file that does not open.
    static bool holdsDay(const QJsonObject& day);
    // A past day as the page shows it: its archive file (when there is one) added up with the days
    // of its date that wait beside the live file (in the working folder). *ok false when one of
    // them cannot be read, or there is none.
    static QJsonObject readPastDay(const QString& archivePath, bool* ok);

    // The production counts between two local times "yyyy-MM-dd hh:mm:ss" of group (empty: the
    // active parameter group) into out: the series of CountQuery (countquery.h), read from the
    // day files in the caller's thread. Reads the system's state first (group, camera list,
    // detections, shift hour); times that do not parse or a range over CountQuery::kMaxDays
    // days give empty series.
    static void loadCount(QString start, QString end, QJsonObject& out, QString group);
    // The state part of loadCount: what the query needs of the running system, read in the
    // calling thread; the query itself (CountQuery::run) may then run on any thread.
    static CountQuery::Params countParams(const QString& start, const QString& end, QString group);

    // Closed days whose archive step failed, oldest first, tried again at every save.
    QList<QPair<QString, QJsonObject>> unarchived;

    ResStatisticsParam* param;

signals:
    // The answer to slotUpdateRecord: the day counts, and whether the file opened.
    void sigLoadFinish(QJsonObject json, bool ok);
    // A closed day went through its archive step (archived, or kept for a later try).
    void sigDayArchived(QString date);
    // The live file was damaged inside: it is set aside under that name and the day saved anew.
    void sigLiveFileSetAside(QString asideName);
    // The answer to slotReadSameDatePart: the archived parts of that date added up (no groups
    // when there are none).
    void sigSameDatePart(QString date, QJsonObject counts);

public slots:
    void slotSaveRecord(QString curDate, QJsonObject json, bool isMove, QJsonObject next = QJsonObject());
    void slotUpdateRecord(QString dbPath);
    // Database thread: reads a day file and answers with sigLoadFinish.
    void loadCountFromJson(QString dbPath);
    // Database thread: reads the archived parts of a date (the clock went back) and answers with
    // sigSameDatePart, so that the GUI thread never waits for the day files or their lock.
    void slotReadSameDatePart(QString date);

private:
    // The archive steps (resstatisticsdatabase_archive.cpp).
    bool archiveLiveFile(const QString& date);
    bool archiveJson(const QString& date, const QJsonObject& json);
    bool finishPart(const QString& date);
    void finishInterruptedArchives();
    void finishUnarchivedFiles();
    // A roll-over cut between its steps: the closed day saved (marked "closed") is archived and
    // the new day's file takes its place; a closed day not saved yet leaves the live file as it
    // is (the model closes it again at its start) and the new day's file goes.
    void finishInterruptedRollOver();
    // The new day's file, when a roll-over made one, else the template, becomes the live file.
    static bool installNext();
    // The live file, holding the closed day of date, moves beside itself to wait for its archive.
    static bool keepUnarchived(const QString& date);
    static bool liveFileHolds(const QString& date);
    // The days it archived are added to `archived` (their signals are sent by the caller, once the
    // day files are free again).
    void retryUnarchived(QStringList& archived);
    // With the day files held: the live file takes json (a damaged one is set aside first, its
    // name added to setAside); and the roll-over's steps; the days whose signal is due go into
    // `archived`.
    bool saveLive(const QString& curDate, const QJsonObject& json, QStringList& setAside);
    bool saveLocked(const QString& curDate, const QJsonObject& json, QStringList& setAside);
    bool rollOverLocked(const QString& curDate, const QJsonObject& json, const QJsonObject& next,
                        QStringList& archived, QStringList& setAside);
};
