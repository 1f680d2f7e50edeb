#pragma once
// Rows of the UI text table about an operation log that cannot be set aside and the rows kept
// beside it. One constant per row, so that a renumbering is one edit here.
namespace recordrows {
constexpr int kRowRecordKeptBeside = 932;  // "RECORD.db is damaged and cannot be set aside (%1); ... kept in %2 ..."
constexpr int kRowRecordRowsLost = 933;    // "RECORD.db is damaged and cannot be set aside (%1); no row ... (%2)"
constexpr int kRowRecordTakenBack = 934;   // "The operation log rows kept in %1 are back in RECORD.db"
constexpr int kRowRecordAsideKeptBack = 935;  // "RECORD.db is damaged and set aside as %1; the rows kept in %2 take its place"
constexpr int kRowRecordRowsWait = 974;     // "The operation log cannot be written now (%1): %2 rows wait ..."
constexpr int kRowRecordRowsRefused = 975;  // "%1 rows of the operation log wait to be written: a new row cannot be kept ..."
}  // namespace recordrows
