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
// What differs from the set-up the appliance saved last (its proof), and rows it never writes.
constexpr int kRowSysNotSaved = 963;       // "system parameters: they are not the ones saved last ..."
constexpr int kRowAreasNotSaved = 964;     // "the areas are not the ones saved last ..."
constexpr int kRowFileNotSaved = 965;      // "%1 is not the file saved last: resample"
constexpr int kRowFileMissing = 966;       // "%1 was saved and is missing: resample"
constexpr int kRowFileNotOwn = 967;        // "%1 was not saved by the appliance: resample"
constexpr int kRowDoubleRow = 968;         // "the stored set-up holds %1 rows named %2 ..."
constexpr int kRowRowBeyondCount = 969;    // "row %1 lies beyond the detection's %2 areas ..."
constexpr int kRowNothingJudged = 970;     // "nothing to judge: no camera has an area that judges this detection"
constexpr int kRowAreasConverted = 971;    // "Camera %1 %2: the areas drawn on a %3 x %4 screen are converted to ..."
constexpr int kRowManualNoPicture = 972;   // "Under external triggering the cameras take pictures only at ..."
constexpr int kRowSysDoubleRow = 973;      // "system parameters: the stored set-up holds %1 rows named %2 ..."
}  // namespace storedrows
