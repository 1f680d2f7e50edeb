#pragma once
// The production statistics records: plain values with implicitly shared containers, copied
// freely. A statistics day starts at a whole hour, which its groups carry in morningStart, and
// holds at least 24 hour slots (more when it lasts longer); slot i counts from the day start + i
// hours to + i + 1 hours. A camera or detection index of 8 stands for the summary (all cameras,
// whole cycles).
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

// One shift sum.
struct sCount {
    int ng = 0;  // NG total
    int ok = 0;  // OK total
};

// One counter: the hour slots of OK and of NG results, and the shift sums computed from them
// (never stored).
struct CountDetect {
    int detectID = -1;
    QList<int> OK;
    QList<int> NG;
    sCount morning;  // the morning-shift slots
    sCount night;    // the night-shift slots
    sCount all;      // all slots
};

// One camera: a counter per detection, and its whole cycles in `summary`.
struct CountCamera {
    int cameraID = -1;
    CountDetect summary;
    QList<CountDetect> detects;
};

// One parameter group of a day: a camera per camera in use, and `summary` over all cameras
// (its detects[d] counts detection d over all cameras, its summary the whole machine cycles).
struct CountGroup {
    int morningStart = 8;  // the hour the day started at: the clock hour of slot 0
    int nightStart = 20;
    QString groupName = QStringLiteral("null");
    CountCamera summary;
    QList<CountCamera> cameras;
};

// One statistics day.
struct CountGroupList {
    QString date;  // "yyyy-MM-dd", the date of the day's start
    QVector<CountGroup> groups;
};

Q_DECLARE_METATYPE(CountGroup)

// Registers the records that travel through queued connections ("CountGroup"). The start-up
// calls it once, before any signal carries one.
void registerStatisticsTypes();
