#pragma once
// Rows of the UI text table about an operation log that cannot be set aside and the rows kept
// beside it. One constant per row, so that a renumbering is one edit here.
namespace recordrows {
constexpr int kRowRecordKeptBeside = 940;  // "RECORD.db is damaged and cannot be set aside (%1); ... kept in %2 ..."
constexpr int kRowRecordRowsLost = 941;    // "RECORD.db is damaged and cannot be set aside (%1); no row ... (%2)"
constexpr int kRowRecordTakenBack = 942;   // "The operation log rows kept in %1 are back in RECORD.db"
constexpr int kRowRecordAsideKeptBack = 943;  // "RECORD.db is damaged and set aside as %1; the rows kept in %2 take its place"
}  // namespace recordrows
