#pragma once
// What the real appliance's 1920 x 1080 screen shows, told by a few pixels of a screenshot, for
// tests that drive it by touch: each tap is followed by a wait for the screen it asked for
// (Appliance::waitForScreen), never by a fixed time, which a loaded machine outlasts.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

class QImage;

namespace mmtest {

class Appliance;

// A message or question box as the screen shows it, wherever it stands and whatever its size (a
// message box grows to its text and moves beside the editor's column): its white frame, at least
// 700 x 300 around a dark inside, and the grey faces of its buttons along its foot, left to right.
// `frame` is null when no box is shown.
struct BoxOnScreen {
    QRect frame;
    QVector<QRect> buttons;
};
BoxOnScreen boxOnScreen(const QImage& s);
// The centre of button n (0 = the left one) of the box shown; (-1, -1) when there is none.
QPoint boxButton(const QImage& s, int n = 0);
// Grabs the screen into pngPath and taps button n of the box it shows; false without one.
bool tapBoxButton(const Appliance& app, const QString& pngPath, int n = 0);
// Waits for a message box, taps its Confirm where it stands and waits for the box to go (grabs go
// to pngPath); false when none came within timeoutMs or it stayed.
bool confirmMessageBox(const Appliance& app, const QString& pngPath, int timeoutMs = 15000);

// The part of `after` within `area` that differs from `before` (looked at every second pixel):
// where a dialog came up.
QRect changedArea(const QImage& before, const QImage& after, const QRect& area);
// Grabs the screen into pngPath until what changed against `before` within `area` is larger than
// `least` both ways and the same in two grabs in a row (a dialog that came up and stands still);
// the changed part of the last grab, whether it came to stand or not.
QRect waitForStillChange(Appliance& app, const QString& pngPath, const QImage& before, const QRect& area, QSize least);

// The side menu: a column of at least five of its dark buttons, one below the other at the right
// edge of the screen, each of them 76 px high with its white caption centred on it. A camera
// picture, dark or in the buttons' own colour, shows no such column.
bool sideMenuShown(const QImage& s);
// The side menu's buttons as the screen shows them, top to bottom (empty when it is not shown):
// Multi-screen, Stop Detection, System Param, Resample, Area Settings, then those the settings
// add (Statistics, the snapshots).
QVector<QRect> sideMenuButtons(const QImage& s);
// The settings dialog: its six page buttons with Confirm last, in one row along its foot, each a
// dark face with a white caption, and its blue title band above them.
bool settingsShown(const QImage& s);
// The settings dialog's page buttons, left to right (System Param, Camera Param, Network Param,
// Input output, Advanced Param, Confirm); empty when the dialog is not shown.
QVector<QRect> settingsPageButtons(const QImage& s);
// The settings dialog's title band (it carries the page's title), null when the dialog is not shown.
QRect settingsTitleBand(const QImage& s);
// The scroll bar of the settings page on a screen smaller than the dialog: its light track at the
// page's right edge between the title band and the page buttons; null when the page does not scroll.
QRect settingsScrollBar(const QImage& s);
// Where `text` stands on the screen, drawn in the toolkit's font at pixelSize in any colour on
// any plain ground: the best match of the text as this process draws it, within `within` (the
// whole screen when null); null when nothing there matches it well (a normalised correlation
// below minScore).
// `score`, when given, receives the best match's score wherever it lies.
QRect findText(const QImage& s, const QString& text, int pixelSize, const QRect& within = QRect(),
               double minScore = 0.8, double* score = nullptr);
// A question box: a box with its two buttons, yes on the left.
bool questionShown(const QImage& s);
// A message box: a box with its one button, Confirm, in the middle of its foot.
bool messageShown(const QImage& s);
// The password box over the settings: its white field.
bool passwordBoxShown(const QImage& s);
// The settings dialog's advanced page: the white fields of its password settings.
bool advancedPageShown(const QImage& s);
// The semi-automatic choice of the system page carries its green tick.
bool semiAutoTicked(const QImage& s);
// Taps `at` until the screen shows what the tap asks for (grabbed into pngPath), up to three
// times: on a busy machine a tap may come before the screen it is meant for, or be lost. A screen
// already shown is not tapped again (a second tap on a view closes the side menu).
bool tapUntilShown(const Appliance& app, QPoint at, const QString& pngPath,
                   const std::function<bool(const QImage&)>& shows);
// From the main screen to the settings dialog's advanced page: a camera view (the side menu), its
// settings button, the advanced button (the password box) and the factory code typed on the
// shuffled keypad (Cancel, and again, where a loaded machine's keypad could not be read), each
// step waiting for its screen, grabbed into pngPath. False with `why` telling the step that failed.
bool openAdvancedPage(Appliance& app, const QString& pngPath, QString* why = nullptr);

// With the editor's column open at the right screen edge, a camera shown alone stands in the 1670
// px the column leaves of the 1920; what is drawn on it is kept in points of the whole screen: the
// x a finger at screen x is kept at.
inline int keptBesideColumn(int x)
{
    return int(x * 1920.0 / 1670);
}

// The character keypad's top left corner (its face is painted in (200, 251, 240) inside a
// one-pixel frame); (-1, -1) when no keypad is up.
QPoint characterKeypadOrigin(const QImage& s);

} // namespace mmtest
