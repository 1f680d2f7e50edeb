#pragma once
// The modal yes/no question box. Pattern: setText(...), then exec(); the answer is yes exactly
// when exec() returns 1 (or askBox). It stands over the window on top when it is shown
// (StandingBox).
#include "widgets/standingbox.h"
#include "widgets/textfit.h"


class ColorButton;

class ChooseBox : public StandingBox {
    Q_OBJECT
public:
    ChooseBox(QWidget* parent = nullptr, int width = 750, int height = 370);
    ~ChooseBox() override;

    void setText(const QString& text);
    // The texts the box paints: the question, red, centred on the bottom of the band above the
    // buttons, 40 px or smaller so that it fits the band.
    virtual QVector<BoxedText> paintedTexts() const;

    ColorButton* yesButton = nullptr;
    ColorButton* noButton = nullptr;
    // The text rows of the buttons, labelled in the current language each time the box is shown.
    int yesRow = 122;  // "YES"
    int noRow = 123;   // "NO"
    QString question;
    int boxWidth = 0;
    int boxHeight = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
};
