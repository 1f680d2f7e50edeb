#pragma once
// The modal message box: a text in red on the background picture and one Confirm button.
// Pattern: setText(...), then exec(), which returns 1 after Confirm (or tellBox). Showing it wakes
// a dark screen. It stands over the window on top when it is shown (StandingBox).
#include "widgets/standingbox.h"
#include "widgets/textfit.h"

#include <QColor>
#include <QPointer>

class ColorButton;

class WarnBox : public StandingBox {
    Q_OBJECT
public:
    explicit WarnBox(QWidget* parent = nullptr);
    ~WarnBox() override;

    // Stores the text; it is painted when the box is shown (a shown box takes its new size).
    void setText(const QString& text);
    // The message as the box paints it: centred above Confirm, red, 40 px or smaller so that its
    // widest line fits between the sides of the frame; broken over lines only where its own lines
    // would fall below kMinLineSize.
    QVector<BoxedText> paintedTexts() const;
    // The box's size for its message: 750 x 370 at the least, wider and higher as its lines need,
    // within the part of the screen the editor's column leaves free.
    QSize fittedSize() const;
    // Sizes the box to its message and centres it in the part of the screen the editor's column
    // leaves free: a box that waits for no answer stays shown while the column opens at an NG
    // latch, and no button of the column may lie over it and take its taps.
    void place();
    // The part of the screen the box may take: the whole screen, less the column while it is shown.
    static QRect freeArea();
    // The column boxes keep clear of (the ROI editor's); it calls place() of a shown box when it
    // opens or moves.
    static QPointer<QWidget> column;
    static constexpr int kMinLineSize = 20;

    ColorButton* confirmButton = nullptr;
    QString message;
    // The text row of the button, labelled in the current language each time the box is shown:
    // the shared box is built before the language is known.
    int confirmRow = 121;  // "Confirm"

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QRect textBand() const;  // above Confirm, between the sides of the frame
    // The message as its lines are shown in a band `width` wide: as it is where its own lines
    // fit at kMinLineSize or more, else with the lines too wide broken after their colons.
    QString shownText(int width) const;
};

class QPainter;
// The face shared by the message and question boxes: the background picture over the whole box,
// then the frame. The text goes in between (paintBoxText).
void paintBoxBackground(QPainter& p, const QRect& box);
// For a box whose paintEvent starts with paintBoxBackground over its whole rectangle: tells Qt that
// the box paints every pixel it covers when the background picture has no transparency. What lies
// under the box (a camera view) is then not painted when it opens, and the box is not painted
// again for each frame of a view under it.
void declareBoxBackground(QWidget* box);
// The text of a box in the band it is aligned in: 40 px, shrunk until it fits the band less
// room for the frame on either side (no line wraps, none is cut).
BoxedText boxText(const QString& text, const QRect& band, int alignment);
void paintBoxText(QPainter& p, const BoxedText& text);  // in kBoxMessageColour
// The red of the boxes' messages: light enough to keep a contrast of 3:1 on the boxes' dark
// background (pure red did not).
extern const QColor kBoxMessageColour;
void paintBoxFrame(QPainter& p, const QRect& box);
