/*
 * Formats colours into Qt style sheets for single widgets, with a table of four colour sets behind
 * the overloads that take a C_Color. Such an overload for buttons, line edits or sliders looks up
 * its row and passes the strings to the overload with explicit colours, so the text of a sheet is
 * written once. Installing a sheet replaces the one the widget had, so rules set on it earlier are
 * lost and have to be added again by the caller.
 */
#include "widgets/c_type_com.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace {

// Each pair holds the text colour before the background, while setBtnQss takes the background
// first. As all are strings, a swapped pair compiles and only shows on the screen.
struct Preset {
    const char* normalText;
    const char* normalBackground;
    const char* hoverText;
    const char* hoverBackground;
    const char* pressedText;
    const char* pressedBackground;
    const char* focusBorder;
    const char* slider;  // sub-page and handle
};

// The row is the numeric value of C_Color, so the rows have to keep the order dark, green, blue,
// red of the enumeration.
const Preset kPresets[4] = {
    {"#FFFFFF", "#323232", "#FFFFFF", "#323232", "#FFFFFF", "#C8934A", "#34495E", "#191532"},
    {"#E6F8F5", "#1ABC9C", "#FFFFFF", "#2EE1C1", "#A7EEE6", "#16A086", "#1ABC9C", "#1ABC9C"},
    {"#FFFFFF", "#3498DB", "#E5FEFF", "#5DACE4", "#A0DAFB", "#2483C7", "#3498DB", "#3498DB"},
    {"#FFFFFF", "#E74C3C", "#FFF5E7", "#EC7064", "#F5A996", "#DC2D1A", "#E74C3C", "#E74C3C"},
};

// The border without focus is the same for all four presets; only the focused border follows the
// colour.
const char* const kEditBorder = "#DCE4EC";
const char* const kSliderGroove = "#FFFBF0";

// The preset of value c, or null for a value outside the enumeration.
const Preset* preset(C_Color c)
{
    const int i = int(c);
    // The bound is the length of kPresets and has to change with it: C_RED is 3 and gives the last
    // row, while 4 gives null.
    return i >= 0 && i < 4 ? &kPresets[i] : nullptr;
}

} // namespace

C_Type_COM::C_Type_COM(QWidget* parent)
    : QWidget(parent)
{
}

void C_Type_COM::initForm()
{
}

void C_Type_COM::setBtnQss(QPushButton* button, const QString& normalBackground, const QString& normalText,
                           const QString& hoverBackground, const QString& hoverText,
                           const QString& pressedBackground, const QString& pressedText)
{
    // Besides its colours the button loses keyboard focus: a press leaves the focus where it was,
    // for example in a line edit. The preset overload gets this too, as it ends here.
    button->setFocusPolicy(Qt::NoFocus);
    // The pressed rule has to come after the hover rule: a button pressed under the pointer
    // matches both, and of equally specific rules the later one wins.
    button->setStyleSheet(
        QStringLiteral("QPushButton{border-style:none;padding:3px;border-radius:5px;color:%1;background:%2;}")
            .arg(normalText, normalBackground)
        + QStringLiteral("QPushButton:hover{color:%1;background:%2;}").arg(hoverText, hoverBackground)
        + QStringLiteral("QPushButton:pressed{color:%1;background:%2;}").arg(pressedText, pressedBackground));
}

void C_Type_COM::setBtnQss(QPushButton* button, C_Color c)
{
    const Preset* p = preset(c);
    // An unknown preset leaves both the sheet and the focus policy of the button as they were.
    if (!p)
        return;
    setBtnQss(button, QLatin1String(p->normalBackground), QLatin1String(p->normalText),
              QLatin1String(p->hoverBackground), QLatin1String(p->hoverText),
              QLatin1String(p->pressedBackground), QLatin1String(p->pressedText));
}

void C_Type_COM::setTxtQss(QLineEdit* edit, const QString& border, const QString& focusBorder)
{
    // The later border declaration overrides border-style:none in the same rule. Both states use
    // 2px, so the text does not shift when the focus comes or goes.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px solid %1;}").arg(border)
        + QStringLiteral("QLineEdit:focus{border:2px solid %1;}").arg(focusBorder));
}

void C_Type_COM::setTxtQss(QLineEdit* edit, C_Color c)
{
    const Preset* p = preset(c);
    if (!p)
        return;
    setTxtQss(edit, QLatin1String(kEditBorder), QLatin1String(p->focusBorder));
}

void C_Type_COM::setBarQss(QProgressBar* bar, const QString& barColour, const QString& chunkColour)
{
    // Each arg call fills the lowest marker left, so the colour goes to %1, which stands for both
    // background and border, and the two numbers go to %2 and %3. The order of the calls therefore
    // matters.
    bar->setStyleSheet(
        QStringLiteral("QProgressBar{font:9pt;height:%2px;background:%1;border-radius:%3px;text-align:center;border:1px solid %1;}")
            .arg(barColour)
            .arg(8)
            .arg(8)
        + QStringLiteral("QProgressBar:chunk{border-radius:%2px;background-color:%1;}").arg(chunkColour).arg(8));
}

void C_Type_COM::setBarQss(QProgressBar*, C_Color)
{
}

void C_Type_COM::setSliderQss(QSlider* slider, const QString& grooveColour, const QString& subPageColour,
                              const QString& handleColour)
{
    // The groove is 14px high, and the handle's margins of -3px let it stand out by 3px above and
    // below. One %3 serves both margins, so they stay equal.
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{height:%2px;border-radius:%3px;background:%1;}")
            .arg(grooveColour)
            .arg(14)
            .arg(4)
        + QStringLiteral("QSlider::sub-page:horizontal{height:%2px;border-radius:%3px;background:%1;}")
              .arg(subPageColour)
              .arg(14)
              .arg(4)
        + QStringLiteral("QSlider::handle:horizontal{width:%2px;margin-top:-%3px;margin-bottom:-%3px;border-radius:%4px;"
                         "background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,stop:0.6 #FFFFFF,stop:0.8 %1);}")
              .arg(handleColour)
              .arg(16)
              .arg(3)
              .arg(6)
        + QStringLiteral("QSlider {background:rgb(170,170,170);margin:5px;padding:2px;height:10px;border-radius:4px}")
        + QStringLiteral("QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, "
                         "stop:1 rgba(50,50,50, 255), stop:0 blue)}"));
}

void C_Type_COM::setSliderQss(QSlider* slider, C_Color c)
{
    const Preset* p = preset(c);
    if (!p)
        return;
    setSliderQss(slider, QLatin1String(kSliderGroove), QLatin1String(p->slider), QLatin1String(p->slider));
}

QString C_Type_COM::getSlider()
{
    // Only returns the text; the caller installs it. The QWidget rule also matches the child
    // widgets of the target, so the content of a scroll area turns grey and loses its borders too.
    // Lines of height 0 hide the arrow buttons, and min-height keeps the handle at 80px or more
    // however long the content is.
    return QStringLiteral(
        "QWidget{background-color:rgb(110,110,110);border:0px;}"
        "QScrollBar:vertical{background:#FFFFFF;padding-top:0px;padding-bottom:0px;padding-left:0px;padding-right:0px;"
        "solid #d7d7d7;border-radius:7px;}"
        "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
        "QScrollBar::handle:vertical:hover{background:#949494;}"
        "QScrollBar::add-line:vertical {height:0px;subcontrol-position:bottom;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}");
}
