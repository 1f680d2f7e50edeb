#pragma once
// Flat colour presets of the toolkit as style sheets for push buttons, line edits, progress bars
// and horizontal sliders, and the grey scroll-area style. The setters build the sheet from the
// colours and install it on the target; the instance itself is never touched, so callers use a
// temporary: C_Type_COM().setTxtQss(edit, C_BLUE).
#include <QWidget>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

enum C_Color { C_DARK = 0, C_GREEN = 1, C_BLUE = 2, C_RED = 3 };

class C_Type_COM : public QWidget {
    Q_OBJECT
public:
    explicit C_Type_COM(QWidget* parent = nullptr);

    void setBtnQss(QPushButton* button, const QString& normalBackground, const QString& normalText,
                   const QString& hoverBackground, const QString& hoverText,
                   const QString& pressedBackground, const QString& pressedText);
    void setBtnQss(QPushButton* button, C_Color preset);
    void setTxtQss(QLineEdit* edit, const QString& border, const QString& focusBorder);
    void setTxtQss(QLineEdit* edit, C_Color preset);
    void setBarQss(QProgressBar* bar, const QString& barColour, const QString& chunkColour);
    void setBarQss(QProgressBar* bar, C_Color preset);  // no preset look exists: changes nothing
    void setSliderQss(QSlider* slider, const QString& grooveColour, const QString& subPageColour,
                      const QString& handleColour);
    void setSliderQss(QSlider* slider, C_Color preset);

    static QString getSlider();

public slots:
    void initForm();
};
