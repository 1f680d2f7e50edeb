#pragma once
// The on-screen numeric keypad (gpNumPad): ten digit keys, backspace and Confirm, typing into the
// main window's current editor through Edit::addValue and Edit::deleteValue. On a password field
// the digits take a new random order each time the keypad is shown.
#include <QVector>
#include <QWidget>

class QButtonGroup;
class ColorButton;

class NumberInput : public QWidget {
    Q_OBJECT
public:
    explicit NumberInput(QWidget* parent = nullptr);
    ~NumberInput() override;

    QButtonGroup* keyGroup = nullptr;
    ColorButton* digitKeys[10] = {};
    ColorButton* confirmKey = nullptr;
    ColorButton* backKey = nullptr;
    bool firstKey = true;  // the next digit replaces the field's text

signals:
    void chkpassword();  // Confirm while the shared password box is visible

public slots:
    void setContent(int id);
    void eraseContent();
    void eraseAll();      // empties the current editor; the next digit replaces
    void HideUpdate();    // the Confirm behaviour; other screens call it to close the keypad
    void relabel();       // captions and text sizes of the current UI language

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

// The digits 0 to 9, each exactly once, in random order.
QVector<int> genRandomNumber();
