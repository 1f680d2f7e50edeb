#pragma once
// The line edit every typed field is built from. It binds the field to the on-screen keypads:
// on focus in the field becomes the main window's current editor, a touch lifted on it opens the
// keypad its flags choose next to it, and the keypads deliver their keys to the current editor.
#include <QLineEdit>

class Edit : public QLineEdit {
    Q_OBJECT
public:
    // Keypad flags (a bit set; callers pass 5, 6, 9 or 33).
    enum {
        EditUseCharPad = 0x2,      // the alphanumeric keypad; without it the numeric one
        EditPadParentUp1 = 0x8,    // keypad placed in the field's grandparent
        EditPadParentUp2 = 0x10,   // keypad placed in the parent of the grandparent
        EditPadInNetDialog = 0x20, // keypad placed in the network settings dialog
    };

    // style 1 gives the blue line-edit look (grey border, blue while focused).
    Edit(int flags, QWidget* parent = nullptr, int style = 1);

    // Clamps every later text change into [min, max]; -1 for either bound means no range.
    void setRange(int min, int max);

    int value() const;          // the text as a decimal int, 0 when it does not read as one
    void setValue(int v);
    void setValue(double d);    // shortest form, at most 6 significant digits
    double valueToDouble() const;
    void init();                // empties the text

    // One digit key of the numeric keypad: replaces the text when first, else appends.
    virtual void addValue(QString key, bool first);
    // The backspace key of the numeric keypad; sets first when the text becomes empty.
    virtual void deleteValue(bool& first);

    const int flags;
    int rangeMin = -1;
    int rangeMax = -1;

signals:
    void focusOut();  // after the keypads are hidden and the current editor cleared
    void sig_Dot();   // "." or code 13 from an attached keyboard

public slots:
    void SlotRange(QString text);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void openKeypad();
    static void showKeypad(QWidget* pad);
};
