#pragma once
// The modal message box: a text in red on the background picture and one Confirm button.
// Pattern: setText(...), then exec(), which returns 1 after Confirm. Showing it wakes a dark
// screen.
#include "widgets/textfit.h"

#include <QColor>
#include <QDialog>

class ColorButton;

class WarnBox : public QDialog {
    Q_OBJECT
public:
    explicit WarnBox(QWidget* parent = nullptr);
    ~WarnBox() override;

    // Stores the text; it is painted when the box is shown.
    void setText(const QString& text);
    // The message as the box paints it: centred in the upper two thirds, red, 40 px or smaller
    // so that its widest line fits between the sides of the frame.
    QVector<BoxedText> paintedTexts() const;

    ColorButton* confirmButton = nullptr;
    QString message;
    // The text row of the button, labelled in the current language each time the box is shown:
    // the shared box is built before the language is known.
    int confirmRow = 121;  // "Confirm"

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

class QPainter;
// The face shared by the message and question boxes: the background picture over the whole box,
// then the frame. The text goes in between (paintBoxText).
void paintBoxBackground(QPainter& p, const QRect& box);
// The text of a box in the band it is aligned in: 40 px, shrunk until it fits the band less
// room for the frame on either side (no line wraps, none is cut).
BoxedText boxText(const QString& text, const QRect& band, int alignment);
void paintBoxText(QPainter& p, const BoxedText& text);  // in kBoxMessageColour
// The red of the boxes' messages: light enough to keep a contrast of 3:1 on the boxes' dark
// background (pure red did not).
extern const QColor kBoxMessageColour;
void paintBoxFrame(QPainter& p, const QRect& box);
