#pragma once
// Password boxes: the operator types a number on the numeric keypad to prove a right.
//
// PasswordBox is the shared box (gpPasswordBox) that sets the main window's rights level:
// AdvancedUser for the factory code, PrimaryUser for the user password, Unlogged for a wrong
// entry (the box then stays open for another try). AlarmPasswordBox and NocheckPasswordBox check
// one secondary password each and leave the rights level alone; exec() returns 1 once the entry
// matched, 0 after Cancel. The keypad's Confirm (NumberInput::chkpassword) submits the box.
#include "widgets/textfit.h"

#include <QDialog>

class ColorButton;
class Edit;

class PasswordBox : public QDialog {
    Q_OBJECT
public:
    explicit PasswordBox(QWidget* parent = nullptr);
    ~PasswordBox() override;

    ColorButton* confirmButton = nullptr;
    ColorButton* cancelButton = nullptr;
    Edit* passwordEdit = nullptr;
    int hintState = 0;  // 2 after a wrong entry until the field has been shown empty once more

    // The entry that proves the factory right now: the factory code alone while the settings are
    // not password protected, else followed by month, day and hour ("MMddhh") of the local time.
    static QString factoryEntry(bool timeSuffixed);

    // The label the box paints left of the field: yellow, 40 px or smaller to fit its 200 px.
    QVector<BoxedText> paintedTexts() const;

    // Opens the numeric keypad pad for the field where it covers neither Confirm nor Cancel (a
    // touch on the box itself submits the entry, so the buttons must stay reachable): below the
    // box, else above, right or left of it, in the window that holds the box; a box that is a
    // window of its own gets the keypad as a small window of its own beside it.
    void placeKeypad(QWidget* pad);

public slots:
    void accept() override;
    void SlotTextChanged(QString text);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    // Closes the box as accepted after a matching entry.
    void acceptEntry();
    // A wrong entry: the field is cleared and says so; the box stays open.
    void rejectEntry();
    // The secondary boxes: accepts when the entry equals expected, taking the keypad out of this
    // box first (its caller destroys the box right after exec()); else a wrong entry.
    void acceptSecondary(const QString& expected);
};

// The alarm / add-template password (WizardPara::alarmPassword).
class AlarmPasswordBox : public PasswordBox {
    Q_OBJECT
public:
    explicit AlarmPasswordBox(QWidget* parent = nullptr);

public slots:
    void accept() override;
};

// The password that protects skipping the detection of a mould (WizardPara::nocheckPassword).
class NocheckPasswordBox : public PasswordBox {
    Q_OBJECT
public:
    explicit NocheckPasswordBox(QWidget* parent = nullptr);

public slots:
    void accept() override;
};

// A variant that reports the level an entry matched in matchedLevel instead of setting the
// rights level; it always expects the time-suffixed factory entry.
class PasswordDialog : public PasswordBox {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);

    int matchedLevel = 0;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;
};
