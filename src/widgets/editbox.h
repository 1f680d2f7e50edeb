#pragma once
// The labelled integer editor of the settings pages: a title, step buttons -5 and -1, the value
// field, +1 and +5. The value is an integer kept in [minValue, maxValue]; it is shown either as it
// is (type 0) or divided by scale (type 2: a value kept in tenths shows as 1.5). Every change, from
// a button, a digit, a backspace, the owner or the field losing focus, runs CheckRange(), which
// clamps, shows and emits valueChanged.
#include "widgets/edit.h"

#include <QWidget>

class ColorButton;
class QHBoxLayout;
class QLabel;
class EditBox;

// The value field of an EditBox: the numeric keypad's digits become arithmetic on the box's
// integer (first digit replaces, further digits append, backspace drops the last digit).
class EditParam : public Edit {
    Q_OBJECT
public:
    EditParam(int flags, QString unit, EditBox* box);

    void addValue(QString key, bool first) override;
    void deleteValue(bool& first) override;

    EditBox* box = nullptr;
    QLabel* unitLabel = nullptr;  // the unit at the right end of the field; null without a unit
    int unitFontSize = 27;        // the unit's pixel size, also the width allowed per character
    int unitLabelX = 0;           // the x last given to the unit label

public slots:
    // Moves the unit label so that it follows the right end of the centred text.
    void ChangeLabelP(QString text);
};

class EditBox : public QWidget {
    Q_OBJECT
public:
    // type 0 shows the integer, type 2 the integer divided by scale; the owner sets the value
    // with setValue(int) before the box is shown.
    EditBox(int min, int max, QWidget* parent, const QString& title, QString unit = QString(), int type = 0,
            int scale = 1);

    void setRange(int min, int max);  // the value is clamped at the next CheckRange()
    void setUse0(bool on);            // a value of 0 stays although it is below the minimum
    // The narrow form of the row: title 120, -1 and +1 buttons 90, field 100, no -5 and +5.
    void setSampleMode();

    EditParam* edit = nullptr;
    ColorButton* addOneButton = nullptr;
    ColorButton* subOneButton = nullptr;
    ColorButton* addFiveButton = nullptr;
    ColorButton* subFiveButton = nullptr;
    QLabel* titleLabel = nullptr;
    QHBoxLayout* rowLayout = nullptr;
    int minValue = 0;
    int maxValue = 0;
    int curValue = 0;   // in units of 1/scale of the number shown
    bool use0 = false;
    int scale = 1;
    int type = 0;
    QString title;

signals:
    void valueChanged(int value);  // from every CheckRange(), changed or not

public slots:
    void AddOne();
    void SubOne();
    void AddFive();
    void SubFive();
    int value();
    void setInputValue(int v);  // curValue = v without check, display or signal
    void setValue(int v);       // curValue = v, then CheckRange()
    void setValue();            // shows curValue by type, without check or signal
    void CheckRange();
    void setText(QString text); // the title
    int getType();
    void setSampleShow();       // hides the four step buttons
    void setLabelColor(QColor c);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void step(int delta);
    int divisor() const;
};
