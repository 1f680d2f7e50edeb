#pragma once
// The styled check box of every on/off setting: yellow text, a 32 x 32 indicator that shows
// ./images/check.png on white when checked, and an integer value. A text too long for one line
// of its box at a readable size is broken between words over two or more lines.
#include <QCheckBox>

class CheckBox : public QCheckBox {
public:
    CheckBox(QWidget* parent, const QString& text);

    int value() const;     // 1 when fully checked, else 0
    void setValue(int v);  // checked for any v other than 0

    // A new text, fitted to the box at once (not only when next painted: a box scrolled out of
    // view keeps a size its text does not need).
    void setText(const QString& text);

    // Whether the text is drawn broken to the box's width (set by its text fit).
    bool wrapped() const { return wrappedText; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool wrappedText = false;
};
