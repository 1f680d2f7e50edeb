#pragma once
// A choice of touch-calibration points (4, 9 or 25) on a question box.
#include "widgets/choosebox.h"

class ComboBox;

class ChooseCaliNumWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ChooseCaliNumWidget(QWidget* parent = nullptr);

    ComboBox* pointsCombo = nullptr;

    // The question, centred above the list in a band with 50 px on either side.
    QVector<BoxedText> paintedTexts() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};
