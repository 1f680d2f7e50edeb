#pragma once
// Rows of the UI text table about what can be judged: the frames of an external trigger, and the
// shapes the ROI editor keeps. One constant per row, so that a renumbering is one edit here.
namespace judgeablerows {
constexpr int kRowMissedTrigger = 907;  // "camera %1 missed the trigger: no picture of this cycle"
constexpr int kRowShapeRefused = 908;   // "An area needs the pixels of a %1 pixel square: it is not kept"
}  // namespace judgeablerows
