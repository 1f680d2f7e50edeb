#pragma once
// The modal message box: a text in red on the background picture and one Confirm button.
// Pattern: setText(...), then exec(), which returns 1 after Confirm. Showing it wakes a dark
// screen.
#include <QDialog>

class ColorButton;

class WarnBox : public QDialog {
    Q_OBJECT
public:
    explicit WarnBox(QWidget* parent = nullptr);
    ~WarnBox() override;

    // Stores the text; it is painted when the box is shown.
    void setText(const QString& text);

    ColorButton* confirmButton = nullptr;
    QString message;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

class QPainter;
// The face shared by the message and question boxes: the background picture over the whole box,
// then the frame. The text goes in between (paintBoxText).
void paintBoxBackground(QPainter& p, const QRect& box);
void paintBoxText(QPainter& p, const QRect& band, int alignment, const QString& text);
void paintBoxFrame(QPainter& p, const QRect& box);
