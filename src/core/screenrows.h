#pragma once
// Rows of the UI text table that the screens show for states the operator must read at a glance.
// One constant per row, so that a renumbering is one edit here.
namespace screenrows {
constexpr int kRowLatchKeptShown = 930;  // "NG kept through a restart"
constexpr int kRowLatchFromBoardShown = 955;  // "Closing withheld at the restart"
constexpr int kRowKeptUnreadableShown = 959;  // "Kept state unreadable: all withheld"
constexpr int kRowBoardUnheardShown = 961;    // "Board unheard at the start: all withheld"
constexpr int kRowUncleanEndShown = 982;      // "Unclean end, board blank: all withheld"
}  // namespace screenrows
