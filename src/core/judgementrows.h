#pragma once
// Rows of the UI text table that say why a detection is not judged, and what start-up found
// damaged. One constant per row, so that a renumbering is one edit here.
namespace judgementrows {
constexpr int kRowNotJudged = 872;            // "Camera %1 %2 not judged: %3"
constexpr int kRowNoNewPicture = 873;         // "no new picture from camera %1"
constexpr int kRowCameraLost = 874;           // "camera %1 is lost"
constexpr int kRowUnknownType = 875;          // "area %1 has type %2, which is not judged"
constexpr int kRowUnknownShape = 876;         // "area %1 has shape code %2: no rectangle, ring or polygon"
constexpr int kRowTooSmall = 877;             // "area %1 is smaller than the smallest that can be drawn (%2 ...)"
constexpr int kRowNoPixels = 878;             // "area %1 has %2 pixels to judge, fewer than ... (%3)"
constexpr int kRowCountReset = 879;           // "the stored number of areas is out of range ..."
constexpr int kRowRoiMissing = 880;           // "area %1 is missing from the stored set-up ..."
constexpr int kRowPolygonPoints = 881;        // "area %1 is a polygon without a usable number of points ..."
constexpr int kRowTemplateUnreadable = 882;   // "template %1 cannot be read (%2): resample"
constexpr int kRowIgnoreUnreadable = 883;     // "the ignore points cannot be read (%1): resample"
constexpr int kRowParamFromGroup = 884;       // "PARAM.db is damaged and set aside as %1; ... group %2 ..."
constexpr int kRowParamFromShipped = 885;     // "PARAM.db is damaged and set aside as %1; the shipped set-up ..."
constexpr int kRowShippedStandsIn = 886;      // "the shipped set-up stands in for a damaged PARAM.db (%1)"
constexpr int kRowParamUnrestorable = 887;    // "PARAM.db is damaged and no whole copy is there to restore ..."
constexpr int kRowRecordSetAside = 888;       // "RECORD.db is damaged and set aside as %1; a new operation log ..."
constexpr int kRowPolygonRefused = 889;       // "A polygon needs at least 3 points and the pixels of a %1 ..."
constexpr int kRowPictureAge = 890;           // "picture %1 s old"
constexpr int kRowNotJudgedAtStart = 891;     // "Not judged, every mould NG until set up again:"
constexpr int kRowParamOutOfRange = 892;      // "area %1: %2 is %3, outside the settable %4..%5" (%2 the slider)
}  // namespace judgementrows
