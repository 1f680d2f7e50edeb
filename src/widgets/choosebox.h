#pragma once
// The modal yes/no question box. Pattern: setText(...), then exec(); the answer is yes exactly
// when exec() returns 1.
#include <QDialog>

class ColorButton;

class ChooseBox : public QDialog {
    Q_OBJECT
public:
    ChooseBox(QWidget* parent = nullptr, int width = 750, int height = 370);
    ~ChooseBox() override;

    void setText(const QString& text);

    ColorButton* yesButton = nullptr;
    ColorButton* noButton = nullptr;
    QString question;
    int boxWidth = 0;
    int boxHeight = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
};
