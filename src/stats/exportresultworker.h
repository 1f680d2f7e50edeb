#pragma once
// The statistics export, in a thread of its own: the day files of a date range are turned into
// result folders by the export program (./cnt_net/export_result_statistics/...), which prints
// "Done <path>" per file; the folders are then moved into /mnt/<yyyy-MM-dd_hh.mm.ss>/ on the
// mounted USB disk and the disk is synced. It reports success only when the program ended with
// exit code 0 after a "Done" per file, every folder reached the disk and the sync ran, and names
// the days whose files the program could not read.
#include "platform/sys/commandrunner.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class ExportResultWorker : public QObject {
    Q_OBJECT
public:
    static const char* const kProgram;  // the export program, relative to the program folder

    explicit ExportResultWorker(QObject* parent = nullptr);

    // Runs the export program and counts its "Done" lines; true for exit code 0.
    bool exportToHistogram(const QString& program, const QStringList& args, int timeout);

    // The day files of the range, oldest first, then the closed days of the range waiting beside
    // the live file for their archive folder, then the live file when the day it holds is in it
    // (liveDate: its date; before the morning hour that is yesterday's).
    static QStringList filesInRange(const QDate& start, const QDate& end, const QDate& liveDate);
    // The date of the day the live file holds; today when it names none (a fresh file).
    static QDate liveDate(const QDate& today);

    int total = 0;
    int done = 0;
    // The dates of the days the export program could not read ("Unreadable <date> <path>: ..."),
    // in the order it named them.
    QStringList unreadable;

signals:
    void exportProgress(int total, int done);
    // The export has ended; ok only when everything reached the disk. unreadable: the dates whose
    // day files could not be read (their folders say so, and hold no counts of those files).
    void finish(bool ok, QStringList unreadable);

public slots:
    void work(QPair<QString, QString> dates);
};

// Runs a command through the command runner and logs what it printed.
CommandResult runAndPrintOutput(const QString& program, const QStringList& args, int timeout);
