#pragma once
// Null-safe access to the shared on-screen keypads and the field they type into.
//
// A keypad becomes a child of the widget it was last placed in and dies with it; its destructor
// clears its global. Code outside the keypads therefore never dereferences gpNumPad or
// gpNumCharPad directly: numPad() and numCharPad() create a missing keypad (without parent, hidden)
// and the hide helpers do nothing harmful when the keypad is gone.
class QLineEdit;
class NumberInput;
class NumCharInput;

// The shared numeric keypad, created when missing. A new keypad is connected to the shared
// password box (when that exists), so the keypad's Confirm keeps submitting it.
NumberInput* numPad();
// The shared alphanumeric keypad, created when missing.
NumCharInput* numCharPad();

// The numeric keypad's Confirm behaviour (NumberInput::HideUpdate), on whatever keypad exists.
void hideNumPad();
// Hides the alphanumeric keypad when it exists (NumCharInput::HideUpdate).
void hideNumCharPad();

// Gives the keypads that exist the captions and text sizes of the current UI language (gLan).
// The main window calls it after it has loaded the saved language and after every change of
// the language; keypads created later take the current language anyway.
void relabelKeypads();

// The main window's current editor: the field the keypads type into; null without a main window
// or when the field has been deleted.
QLineEdit* currentEditor();
void setCurrentEditor(QLineEdit* editor);

class QRect;
class QWidget;
// The face both keypads share: a pale green fill and a one-pixel dark outline along the edge.
void paintKeypad(QWidget* pad, const QRect& area);
// Tells Qt that the keypad paints every pixel it covers (its paintEvent is paintKeypad): what
// lies under it (a camera view) is then not painted when it opens, when a key's caption changes
// or when a frame comes under it. Each keypad calls it once, in its constructor.
void declareKeypadFace(QWidget* pad);
