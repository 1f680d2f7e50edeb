#pragma once
// Rows of the UI text table that say what an NG latch kept through a restart shows.
namespace keptpicturerows {
constexpr int kRowNoKeptPicture = 936;  // "no picture of this NG was kept"
constexpr int kRowKeptPicture = 937;    // "picture judged NG before the restart"
}  // namespace keptpicturerows
