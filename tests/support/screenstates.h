#pragma once
// What the real appliance's 1920 x 1080 screen shows, told by a few pixels of a screenshot, for
// tests that drive it by touch: each tap is followed by a wait for the screen it asked for
// (Appliance::waitForScreen), never by a fixed time, which a loaded machine outlasts.
#include <QPoint>

class QImage;

namespace mmtest {

// The side menu: its dark buttons at the right edge.
bool sideMenuShown(const QImage& s);
// The settings dialog: its blue title band.
bool settingsShown(const QImage& s);
// A question box (750 x 370 in the middle, a white frame) with its two buttons, yes on the left.
bool questionShown(const QImage& s);
// A message box: the same box with one button in the middle.
bool messageShown(const QImage& s);
// The password box over the settings: its white field.
bool passwordBoxShown(const QImage& s);
// The settings dialog's advanced page: the white fields of its password settings.
bool advancedPageShown(const QImage& s);
// The semi-automatic choice of the system page carries its green tick.
bool semiAutoTicked(const QImage& s);
// The character keypad's top left corner (its face is painted in (200, 251, 240) inside a
// one-pixel frame); (-1, -1) when no keypad is up.
QPoint characterKeypadOrigin(const QImage& s);

} // namespace mmtest
