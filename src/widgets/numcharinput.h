#pragma once
// The on-screen keypad for text (gpNumCharPad): digits and underscore, three rows that switch
// between lower case, upper case and symbols, backspace and Confirm. It writes the current
// editor's text directly, never empties the field when it opens, and its Confirm only hides it.
#include <QWidget>

class QButtonGroup;
class ColorButton;

class NumCharInput : public QWidget {
    Q_OBJECT
public:
    explicit NumCharInput(QWidget* parent = nullptr);
    ~NumCharInput() override;

    // keys 0..36 type characters, 37 switches letters and symbols, 38 switches the case,
    // 39 is backspace, 40 Confirm.
    enum { PageKey = 37, CaseKey = 38, BackKey = 39, ConfirmKey = 40, KeyCount = 41 };

    QButtonGroup* keyGroup = nullptr;
    ColorButton* keys[KeyCount] = {};

public slots:
    void SlotChgChar_Punc();  // the page key
    void setContent(int id);
    void eraseContent();
    void HideUpdate();
    void SlotCap();           // the case key
    void relabel();           // captions and text sizes of the current UI language, same page

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void setLetterRows(const char* const rows[3]);
};
