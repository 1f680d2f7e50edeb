#pragma once
// UI text rows of what keeps a left change of the operator's data from being finished or undone,
// as the operator reads it in the question about that change (the log keeps its own English line).
namespace ChangeReasonRow {
constexpr int kJournalUnread = 945;     // "its journal cannot be read"
constexpr int kNoProgress = 946;        // "its journal does not say how far the change went"
constexpr int kCutWhileStaging = 947;   // "it was cut while its new copies were being made"
constexpr int kCutWhileSwitching = 948; // "it was cut while its new copies were being put in place"
constexpr int kCutWhileUndoing = 949;   // "it was cut while it was being taken back"
constexpr int kInTheWay = 950;          // "%1 stands where %2 must go"
constexpr int kRenameRefused = 951;     // "%1 cannot be moved to %2"
}  // namespace ChangeReasonRow
