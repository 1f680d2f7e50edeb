#pragma once
// Rows of the UI text table about withheld outputs kept through a restart. One constant per row,
// so that a renumbering is one edit here.
namespace withholdrows {
constexpr int kRowLimitRestored = 893;    // "Production limit reached (kept through a restart)"
constexpr int kRowReCheckRestored = 894;  // "NG waiting for its re-check kept through a restart: %1"
constexpr int kRowNotKept = 895;          // "Warning: the withheld outputs cannot be kept on the disk (%1), ..."
constexpr int kRowStopRestored = 896;     // "Detection stopped with the mould cut (kept through a restart)"
constexpr int kRowCheckRestored = 897;    // "New templates not yet checked (kept through a restart): check them"
// What a start could not know is held: "%1 does not read as it was written (%2): every output ...: %3"
constexpr int kRowKeptUnreadable = 958;
// "The I/O board said nothing before the start spoke: ...: %1"
constexpr int kRowBoardUnheard = 960;
// "The program did not end through its own stop and the I/O board shows nothing of what it held: ...: %1"
constexpr int kRowUncleanEnd = 981;
// "A cycle was not judged when the program ended: NG signalled: %1"
constexpr int kRowNgSignalledAtStart = 962;
}  // namespace withholdrows
