#pragma once
// A minimum/maximum editor row: title, minimum field, the current value, maximum field. The
// operator types the two bounds on the numeric keypad; they are clamped into [lower, upper] when
// a field loses focus. No screen builds it at present.
#include "widgets/edit.h"

#include <QWidget>

class EditTempBox;
class QHBoxLayout;
class QLabel;

// A bound field of an EditTempBox: the numeric keypad's digits build the bound as a number.
class EditTempParam : public Edit {
    Q_OBJECT
public:
    EditTempParam(int flags, QString unit, EditTempBox* box);
    ~EditTempParam() override;

    // First digit replaces the bound, later ones append (bound x 10 + digit); no clamp yet.
    void addValue(QString key, bool first) override;

    EditTempBox* box;
    QLabel* unitLabel = nullptr;  // null without a unit
    int unitFontSize = 27;
    int unitLabelX = 0;

signals:
    // Emitted before the editor base's own focusOut().
    void focusOut();

public slots:
    // Keeps the unit label just right of the centred text.
    void ChangeLabelP(QString text);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

class EditTempBox : public QWidget {
    Q_OBJECT
public:
    // The third and fourth arguments are not used. type 0 shows integers, type 2 value / scale.
    EditTempBox(int lower, int upper, int, int, QWidget* parent, const QString& title, QString unit, int type,
                int scale);
    ~EditTempBox() override;

    void setValueRange(int min, int max);
    void setValueRange();  // shows both bounds again
    void setMinValue(int v);
    void setMaxValue(int v);
    int getMinValue() const { return minValue; }
    int getMaxValue() const { return maxValue; }
    void valueRange(int&, int&) {}
    void setValue(int v);
    // Whether the value lies within [minimum, maximum], bounds included.
    bool judgeValue() const;
    // True for the maximum field.
    bool checkFocus(QLineEdit* field) const;

    // The text of v for the show type (integer, or v / scale with 6 significant digits).
    QString textOf(int v) const;

    int lowerValue;
    int upperValue;
    int minValue;
    int maxValue;
    int curValue = 0;
    int scale;
    int type;
    QString title;
    QLabel* titleLabel = nullptr;
    EditTempParam* minEdit = nullptr;
    QLabel* valueLabel = nullptr;
    EditTempParam* maxEdit = nullptr;
    QHBoxLayout* rowLayout = nullptr;

signals:
    void valueChanged(int value);  // nothing emits it

public slots:
    // Clamps the minimum, then the maximum, into [lower, upper] and shows both.
    void CheckRange();
};
