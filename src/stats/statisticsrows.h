#pragma once
// Rows of the UI text table that the statistics use to tell the operator about their files. One
// constant per row, so that a renumbering is one edit here.
namespace statisticsrows {
constexpr int kRowLiveFileSetAside = 924;   // "The statistics file was damaged: it is kept as %1 and today's counts were saved again in a new one"
constexpr int kRowShiftFileDefaults = 925;  // "The shift settings file could not be read (%1): the default shift hours are used and the statistics day starts at %2"
constexpr int kRowDayUnreadable = 926;     // "The statistics of %1 could not be read: the figures below are not that day's counts"
constexpr int kRowShiftsNotSaved = 978;    // "The shift hours could not be saved (the disk may be full): the shifts keep the hours they had"
constexpr int kRowExportUnreadable = 931;  // "The statistics of %1 could not be read: their folders say so and hold no counts of them"
}
