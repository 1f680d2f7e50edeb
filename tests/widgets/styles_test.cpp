// The colour presets, seen on rendered widgets.
#include "toolkitfixture.h"

#include "widgets/c_type_com.h"

#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>

using namespace toolkittest;

namespace {

// Grabs the widget into an image and reads one pixel in the widget's own coordinates. grab()
// renders a widget that was never shown too, which the tests with parentless buttons and bars rely
// on.
QRgb pixel(QWidget* w, QPoint p)
{
    return w->grab().toImage().pixel(p);
}

using Styles = ToolkitTest;

TEST_F(Styles, BlueLineEditHasAGreyBorderThatTurnsBlueWithFocus)
{
    auto* edit = new QLineEdit(win.get());
    edit->setGeometry(100, 100, 200, 50);
    auto* other = new QLineEdit(win.get());
    other->setGeometry(100, 300, 200, 50);
    C_Type_COM().setTxtQss(edit, C_BLUE);
    edit->show();
    other->show();
    // Focus goes to the second edit first, so the edit under test surely lacks it when the grey
    // border is read.
    other->setFocus();
    const QPoint border(100, 1);  // top edge, middle
    EXPECT_EQ(pixel(edit, border), QColor(QStringLiteral("#DCE4EC")).rgb());
    edit->setFocus();
    // Without real focus the blue check would say nothing about the style, so the test stops here.
    // hasFocus() also needs an active window, which the fixture waits for.
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(pixel(edit, border), QColor(QStringLiteral("#3498DB")).rgb());
}

TEST_F(Styles, ButtonPresetsColourNormalAndPressedLooksAndNeverTakeFocus)
{
    const struct {
        C_Color preset;
        const char* normal;
        const char* pressed;
    } cases[] = {
        {C_DARK, "#323232", "#C8934A"},
        {C_GREEN, "#1ABC9C", "#16A086"},
        {C_BLUE, "#3498DB", "#2483C7"},
        {C_RED, "#E74C3C", "#DC2D1A"},
    };
    // Each preset gets a fresh button, so a focus policy or style left by the previous one cannot
    // make a case pass.
    for (const auto& c : cases) {
        QPushButton button(QStringLiteral("x"));
        button.resize(120, 60);
        C_Type_COM().setBtnQss(&button, c.preset);
        EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
        // x = 10 at half height lies left of the short centred caption, so the background is read
        // and not a letter.
        EXPECT_EQ(pixel(&button, QPoint(10, 30)), QColor(QLatin1String(c.normal)).rgb()) << c.normal;
        button.setDown(true);
        EXPECT_EQ(pixel(&button, QPoint(10, 30)), QColor(QLatin1String(c.pressed)).rgb()) << c.pressed;
    }
}

TEST_F(Styles, UnknownPresetAndBarPresetLeaveTheWidgetAsItWas)
{
    QPushButton button(QStringLiteral("x"));
    QLineEdit edit;
    QSlider slider(Qt::Horizontal);
    QProgressBar bar;
    // The marker sheet shows any change: a setter that applied a style would replace this string.
    for (QWidget* w : QList<QWidget*>{&button, &edit, &slider, &bar})
        w->setStyleSheet(QStringLiteral("QWidget{color:#010203;}"));
    const C_Color invalid = C_Color(4);
    C_Type_COM().setBtnQss(&button, invalid);
    C_Type_COM().setTxtQss(&edit, C_Color(-1));
    C_Type_COM().setSliderQss(&slider, invalid);
    C_Type_COM().setBarQss(&bar, C_BLUE);
    for (QWidget* w : QList<QWidget*>{&button, &edit, &slider, &bar})
        EXPECT_EQ(w->styleSheet(), QStringLiteral("QWidget{color:#010203;}")) << w->metaObject()->className();
    // StrongFocus is a push button's default; an applied preset would have made it NoFocus, as the
    // button test above expects.
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
}

TEST_F(Styles, BarAndSliderColoursAreApplied)
{
    QProgressBar bar;
    bar.resize(300, 30);
    bar.setRange(0, 100);
    bar.setValue(50);
    C_Type_COM().setBarQss(&bar, QStringLiteral("#202020"), QStringLiteral("#00FF00"));
    // Value 50 of 0 to 100 fills the bar up to about x = 150 of 300, so 40 falls in the filled
    // half and 260 beyond it.
    EXPECT_EQ(pixel(&bar, QPoint(40, 15)), qRgb(0, 255, 0));    // chunk
    EXPECT_EQ(pixel(&bar, QPoint(260, 15)), qRgb(32, 32, 32));  // bar

    QSlider slider(Qt::Horizontal);
    slider.resize(400, 40);
    slider.setRange(0, 100);
    slider.setValue(50);
    C_Type_COM().setSliderQss(&slider, C_GREEN);
    // Right of the handle the groove shows the light groove colour.
    const QImage img = slider.grab().toImage();
    // The handle stands near x = 200 of 400, so column 330 is clear of it. The whole column is
    // searched, so the test does not depend on the groove's height or vertical place.
    bool groove = false;
    for (int y = 0; y < img.height(); ++y)
        groove = groove || img.pixel(330, y) == QColor(QStringLiteral("#FFFBF0")).rgb();
    EXPECT_TRUE(groove);
}

TEST_F(Styles, ScrollAreaStyleIsGreyWithSlimBars)
{
    QScrollArea area;
    area.resize(300, 200);
    // setWidget() makes the scroll area the owner, so this parentless widget is deleted with it.
    auto* content = new QWidget;
    content->resize(280, 1000);
    area.setWidget(content);
    area.setStyleSheet(C_Type_COM::getSlider());
    area.show();
    const QImage img = area.grab().toImage();
    EXPECT_EQ(img.pixel(50, 50), qRgb(110, 110, 110));
}

} // namespace
