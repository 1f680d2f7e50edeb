#pragma once
// Rows of the UI text table that say what an NG latch kept through a restart shows.
namespace keptpicturerows {
constexpr int kRowNoKeptPicture = 936;  // "no picture of this NG was kept"
constexpr int kRowKeptPicture = 937;    // "picture judged NG before the restart"
constexpr int kRowAreasNotKept = 979;  // "which area was NG is not known"
}  // namespace keptpicturerows
