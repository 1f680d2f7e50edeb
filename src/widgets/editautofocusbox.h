#pragma once
// A reduce/amplify editor row: title, a reduce button, a value field (1 to 300) and an amplify
// button. Reduce emits ValueChange(-1, v), leaving the field ValueChange(0, v), amplify
// ValueChange(1, v), v being the field's value. No screen builds it at present.
#include <QWidget>

class ColorButton;
class Edit;
class QLabel;

class EditAutoFocusBox : public QWidget {
    Q_OBJECT
public:
    explicit EditAutoFocusBox(QString title, QWidget* parent = nullptr);
    ~EditAutoFocusBox() override;

    // which bit 0x1: the reduce button's caption becomes reduceText; bit 0x2: the amplify
    // button's becomes amplifyText.
    void setBtnText(int which, QString reduceText, QString amplifyText);

    QLabel* titleLabel = nullptr;
    ColorButton* reduceButton = nullptr;
    Edit* valueEdit = nullptr;
    ColorButton* amplifyButton = nullptr;

signals:
    void ValueChange(int type, int value);
};
