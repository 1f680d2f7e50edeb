#pragma once
// Rows of the UI text table that say which stored value did not read whole, and what start-up
// could not finish. One constant per row, so that a renumbering is one edit here.
namespace storedrows {
constexpr int kRowRoiNotNumber = 899;      // "area %1: value %2 of its stored row is not a number (\"%3\") ..."
constexpr int kRowRoiFieldCount = 900;     // "area %1: its stored row holds %2 values instead of %3 ..."
constexpr int kRowRoiValueOutOfRange = 901;  // "area %1: value %2 of its stored row is %3, outside %4..%5 ..."
constexpr int kRowDetectRowDamaged = 902;  // "the stored row of the detection does not read whole ..."
constexpr int kRowSysNotNumber = 903;      // "system parameters: value %1 of row %2 is not a number (\"%3\") ..."
constexpr int kRowSysFieldCount = 904;     // "system parameters: row %1 holds %2 values instead of %3 ..."
constexpr int kRowSysOutOfRange = 905;     // "system parameters: %1 is %2, outside %3..%4 ..."
constexpr int kRowChangeStuck = 906;       // "the restore of parameter group \"%1\" was neither finished nor undone ..."
}  // namespace storedrows
