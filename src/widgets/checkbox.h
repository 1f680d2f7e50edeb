#pragma once
// The styled check box of every on/off setting: yellow text, a 32 x 32 indicator that shows
// ./images/check.png on white when checked, and an integer value.
#include <QCheckBox>

class CheckBox : public QCheckBox {
public:
    CheckBox(QWidget* parent, const QString& text);

    int value() const;     // 1 when fully checked, else 0
    void setValue(int v);  // checked for any v other than 0
};
