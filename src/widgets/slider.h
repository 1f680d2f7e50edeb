#pragma once
// The captioned integer slider of the ROI parameter panel, painted from pictures:
// caption (0..119), value box (135..234, touching it opens the numeric keypad), "- 1" (from 240),
// track (315 to width - 81) and "+ 1" (the last 70 px). The thumb is dragged within a 50 px grab
// zone; the +/- buttons repeat while held. Users connect the inherited valueChanged(int).
#include "widgets/textfit.h"

#include <QAbstractSlider>

class ColorButton;
class Edit;

class Slider : public QAbstractSlider {
    Q_OBJECT
public:
    Slider(int min, int max, int pageStep, int value, QWidget* parent, const QString& caption);
    ~Slider() override;

    // Caption, minimum, maximum, page step and value anew; ends any drag.
    void Reset(int min, int max, int pageStep, int value, const QString& caption);

    ColorButton* plusButton = nullptr;
    ColorButton* minusButton = nullptr;
    Edit* valueEdit = nullptr;  // invisible (0 wide): receives what is typed on the keypad
    int trackWidth = 0;         // width - 395
    int fillOffset = 0;         // start of the fill inside the track
    int fillWidth = 0;          // length of a full fill
    int thumbX = 0, thumbY = 0, thumbW = 0, thumbH = 0;  // thumb rectangle of the last paint
    int pressX = -1, pressY = -1;                        // drag anchor; -1 while no drag

    // Length of the fill for the current value, 0 when the range holds a single value.
    int fillLength() const;
    // The caption (green, 30 px or smaller to fit its 120 px) and the value in its box, as the
    // slider paints them.
    QVector<BoxedText> paintedTexts() const;

public slots:
    void Add();
    void Sub();
    // Value = text read as an unsigned decimal (0 when it does not parse), clamped to the range.
    // An empty text leaves the value as it was: the keypad empties the box when it opens.
    void SetText(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};
