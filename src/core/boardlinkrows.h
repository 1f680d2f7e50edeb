#pragma once
// Rows of the UI text table that tell the operator about the I/O board link. One constant per
// row, so that a renumbering is one edit here.
namespace boardlinkrows {
constexpr int kRowBoardRefuses = 898;  // "I/O board does not take the outputs"
}  // namespace boardlinkrows
