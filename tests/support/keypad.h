#pragma once
// The password box of the real appliance (mmtest::Appliance on its 1920 x 1080 screen): its
// keypad shows the digits in new places at every showing, so a test reads them off a screenshot
// before it touches a code.
#include <QPoint>
#include <QString>
#include <QVector>

class QImage;

namespace mmtest {

class Appliance;

// Screen centres of the keypad's twelve keys (the first ten carry the digits).
QVector<QPoint> keypadKeyCentres();

// The digit each of the ten digit keys shows on `screen`, in key order; false unless every digit
// 0 to 9 was found.
bool readKeypad(const QImage& screen, QVector<int>* digitAt);

// With the password box up: touches its field (the keypad comes), reads the keypad, touches the
// digits of `code` and the box's Confirm. False when the keypad could not be read, `why` then
// says what was read; the box stays up.
bool typeOnShuffledKeypad(Appliance& app, const QString& code, QString* why = nullptr);

// With a text field at `field` (its centre on the screen): touches it, waits for the character
// keypad (at the same place in two grabs, drawn whole) and touches the keys `keyIds` (in the
// keypad's order, "1234567890_" first), each until its character shows in the field. Grabs go to
// pngPath. False when the keypad or a character did not come.
bool typeOnCharacterKeypad(Appliance& app, QPoint field, const QVector<int>& keyIds, const QString& pngPath);

} // namespace mmtest
