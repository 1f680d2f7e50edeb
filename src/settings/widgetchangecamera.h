#pragma once
// The camera order dialog: which physical camera is shown at which screen position. One choice
// per position ("NO.1" .. "NO.n"); Confirm stores the new order of the remembered serial numbers
// in SN.db and then runs the settings dialog's power-off action, because the cameras are only
// ordered when they are found, at start-up. Built once by the main window for the camera count
// of the start-up, hidden; the "reordering" button of the settings' camera page shows it.
#include "widgets/textfit.h"

#include <QVector>
#include <QWidget>

class ComboBox;
class ColorButton;
class RiZuDovezo;

class WidgetChangeCamera : public QWidget {
    Q_OBJECT
public:
    explicit WidgetChangeCamera(RiZuDovezo* parent);

    static constexpr int kWidth = 550;
    static constexpr int kWidthJapanese = 750;
    static constexpr int kHeight = 560;

    // Entry i: the position, counted from 0, that the camera now shown at position i is to take.
    // The identity when built; kept across showings.
    QVector<int> mapping;
    QVector<ComboBox*> choices;  // one per position
    ColorButton* okButton = nullptr;

    // The texts beside the choices as they are painted.
    QVector<BoxedText> paintedTexts() const;

public slots:
    void SetCameraNO(int position, int value);
    void SetCameraNO0(int value);
    void SetCameraNO1(int value);
    void SetCameraNO2(int value);
    void SetCameraNO3(int value);
    void SetCameraNO4(int value);
    void SetCameraNO5(int value);
    void SetCameraNO6(int value);
    void SetCameraNO7(int value);
    void SlotOK();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    RiZuDovezo* win = nullptr;
};
