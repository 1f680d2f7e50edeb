// The pixmap slider (drags, buttons, the value box and its keypad, degenerate sizes and ranges,
// the painted fill) and the zoom slider (value, label, the reset timer, the hide button).
#include "toolkitfixture.h"

#include "support/testsupport.h"

#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/floatslider.h"
#include "widgets/slider.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

using namespace toolkittest;

namespace {

// Sends mouse events straight to the pixmap slider and the zoom slider and reads back their
// values, geometry, signals and painted pixels. sendMouse delivers each event at once, so a result
// can be checked on the next line; a drag is a press, then moves, then a release, at the widget's
// own coordinates. SliderTest puts plain colours in place of the global pictures and paints each
// slider once, because painting is what places the thumb that a press has to hit. ZoomSliderTest
// works on one FloatSlider whose integer position divided by its scale is the shown value, and
// whose timer brings it back to the minimum.
void sendMouse(QWidget* w, QEvent::Type type, int x, int y)
{
    // The buttons still held after the event: none once the left one is released, as Qt reports it
    // for a real mouse.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(x, y), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Solid pictures in place of the track, fill and thumb images, so the paint can be read back.
class SliderTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The colours tell the parts apart in a grabbed image: red is the track, blue the fill,
        // magenta the thumb and dark grey the value box.
        gpPixmapSliderd = solid(Qt::red);
        gpPixmapSlideru = solid(Qt::blue);
        gpPixmapSlidert = solid(Qt::magenta);
        gpPixmapEdit = solid(Qt::darkGray);
        // The sliders are children of this widget, which is also where their keypad is expected to
        // open.
        host = new QWidget(win.get());
        host->setGeometry(0, 0, 1900, 1000);
        host->show();
    }
    void TearDown() override
    {
        // Addresses of the globals, so that each can be both deleted and set to null; a plain copy
        // of the pointer would leave the global dangling.
        for (QPixmap** p : {&gpPixmapSliderd, &gpPixmapSlideru, &gpPixmapSlidert, &gpPixmapEdit}) {
            delete *p;
            *p = nullptr;
        }
        ToolkitTest::TearDown();
    }
    // The caller owns the picture; SetUp hands it to a global, and TearDown deletes it there.
    static QPixmap* solid(Qt::GlobalColor c)
    {
        auto* pm = new QPixmap(20, 20);
        pm->fill(c);
        return pm;
    }
    // A 1000 x 60 slider: track 605 wide, fill offset 18, full fill 562.
    Slider* makeSlider(int min, int max, int value)
    {
        auto* s = new Slider(min, max, 1, value, host, QStringLiteral("Area"));
        s->setGeometry(50, 100, 1000, 60);
        s->show();
        s->grab();  // paints: places the thumb
        return s;
    }
    QWidget* host = nullptr;
};

TEST_F(SliderTest, GeometryFollowsTheWidth)
{
    Slider* s = makeSlider(0, 100, 50);
    // The track takes what the fixed parts leave: 1000 - 395 = 605. It starts at 315, after the
    // minus button, and ends at 920, ten pixels before the plus button.
    EXPECT_EQ(s->trackWidth, 605);
    EXPECT_EQ(s->fillOffset, 18);
    EXPECT_EQ(s->fillWidth, 562);
    EXPECT_EQ(s->minusButton->geometry(), QRect(240, 10, 70, 41));
    EXPECT_EQ(s->plusButton->geometry(), QRect(930, 10, 70, 41));
    // Value 50 of 0 to 100 is half of the 562 px fill, 281, counted from the track's start at 315
    // plus the fill offset of 18.
    EXPECT_EQ(s->thumbX, 315 + 18 + 281);
    EXPECT_EQ(QRect(s->thumbX, s->thumbY, s->thumbW, s->thumbH), QRect(614, 3, 10, 54));
}

TEST_F(SliderTest, PaintShowsTheFillUpToTheThumb)
{
    // The fill is cut to whole pixels: 25 of 100 is 562 / 4 = 140.5, drawn as 140.
    const struct {
        int value;
        int fill;
    } cases[] = {{0, 0}, {25, 140}, {100, 562}};
    for (const auto& c : cases) {
        Slider* s = makeSlider(0, 100, c.value);
        const QImage img = s->grab().toImage();
        const int y = 30;
        const int fillStart = 315 + 18;
        EXPECT_EQ(s->thumbX, fillStart + c.fill) << c.value;
        // An empty fill has no pixels to sample; otherwise the first and last pixels inside it are
        // read.
        if (c.fill > 2) {
            EXPECT_EQ(img.pixelColor(fillStart + 1, y), QColor(Qt::blue)) << c.value;
            EXPECT_EQ(img.pixelColor(fillStart + c.fill - 1, y), QColor(Qt::blue)) << c.value;
        }
        // Five pixels in is the middle of the ten pixel thumb.
        EXPECT_EQ(img.pixelColor(s->thumbX + 5, y), QColor(Qt::magenta)) << c.value;
        if (c.value < 100) {
            EXPECT_EQ(img.pixelColor(s->thumbX + 15, y), QColor(Qt::red)) << c.value;
        }
        EXPECT_EQ(img.pixelColor(316, 5), QColor(Qt::red)) << "track above the fill";
        // The next slider takes the same place on the host, so this one is removed first.
        delete s;
    }
}

TEST_F(SliderTest, DragsMoveByWholeStepsAndSlowDragsAddUp)
{
    Slider* s = makeSlider(0, 100, 50);
    QSignalSpy changed(s, &QAbstractSlider::valueChanged);
    // The middle of the thumb, so that the press takes hold of it.
    const int x0 = s->thumbX + 5;
    sendMouse(s, QEvent::MouseButtonPress, x0, 30);
    ASSERT_EQ(s->pressX, x0);
    // 562 px of fill for 100 values: 5.62 px a step. Moves of 2 px add up to a step at 6 px.
    const struct {
        int dx;  // from the press
        int value;
    } slow[] = {{2, 50}, {4, 50}, {6, 51}, {8, 51}, {12, 52}};
    for (const auto& m : slow) {
        sendMouse(s, QEvent::MouseMove, x0 + m.dx, 30);
        EXPECT_EQ(s->value(), m.value) << m.dx;
    }
    // A fast move of 60 px jumps 10 steps at once; backwards likewise.
    sendMouse(s, QEvent::MouseMove, x0 + 12 + 60, 30);
    // 60 / 5.62 = 10.7, cut to 10 steps from 52.
    EXPECT_EQ(s->value(), 62);
    sendMouse(s, QEvent::MouseMove, x0 + 12 + 60 - 120, 30);
    // Each step makes the pointer's position the new starting point, and the cut fraction is
    // dropped: 120 / 5.62 = 21.4, so 21 steps back from 62. Counted from the press, the same place
    // would give 42.
    EXPECT_EQ(s->value(), 41);
    // Far beyond the ends the value stops at the range.
    sendMouse(s, QEvent::MouseMove, x0 + 2000, 30);
    EXPECT_EQ(s->value(), 100);
    sendMouse(s, QEvent::MouseButtonRelease, x0 + 2000, 30);
    // -1 means that no drag is going on, so the move that follows is ignored.
    EXPECT_EQ(s->pressX, -1);
    sendMouse(s, QEvent::MouseMove, 0, 30);
    EXPECT_EQ(s->value(), 100) << "no drag after the release";
    // One signal for each change: 51, 52, 62, 41 and 100. Moves too short for a step send none.
    EXPECT_EQ(changed.count(), 5);
}

TEST_F(SliderTest, PressAwayFromTheThumbDoesNotDrag)
{
    Slider* s = makeSlider(0, 100, 50);
    // The thumb is grabbed with 20 px to spare on either side: it is 10 px wide, so the columns
    // from 20 before its left edge to 29 after it count, both included. Column 400 is on the track
    // but far from the thumb, and a press there does not make it jump.
    const struct {
        int x;
        bool grabs;
    } cases[] = {{s->thumbX - 20, true}, {s->thumbX - 21, false}, {s->thumbX + 29, true}, {s->thumbX + 30, false},
                 {400, false}};
    for (const auto& c : cases) {
        sendMouse(s, QEvent::MouseButtonPress, c.x, 30);
        // 100 px are about 17 steps, so a grabbed thumb is sure to leave 50.
        sendMouse(s, QEvent::MouseMove, c.x + 100, 30);
        EXPECT_EQ(s->value() != 50, c.grabs) << c.x;
        sendMouse(s, QEvent::MouseButtonRelease, c.x + 100, 30);
        // The columns in the table were worked out for the thumb at value 50; the value is put
        // back and the grab repaints, which moves the thumb there again.
        s->setValue(50);
        s->grab();
    }
}

TEST_F(SliderTest, StepButtonsStopAtTheLimits)
{
    // One step below the maximum: the first click reaches 9 and the second has nowhere to go.
    Slider* s = makeSlider(3, 9, 8);
    const struct {
        ColorButton* button;
        int value;
    } steps[] = {{s->plusButton, 9}, {s->plusButton, 9}, {s->minusButton, 8}};
    for (const auto& st : steps) {
        QTest::mouseClick(st.button, Qt::LeftButton);
        EXPECT_EQ(s->value(), st.value);
    }
    s->setValue(3);
    QTest::mouseClick(s->minusButton, Qt::LeftButton);
    EXPECT_EQ(s->value(), 3);
    EXPECT_EQ(s->plusButton->text(), QStringLiteral("+ 1"));
    // A held button goes on stepping: the first repeat comes after 300 ms, the next ones every 50
    // ms.
    EXPECT_TRUE(s->plusButton->autoRepeat());
    EXPECT_EQ(s->plusButton->autoRepeatDelay(), 300);
    EXPECT_EQ(s->plusButton->autoRepeatInterval(), 50);
}

TEST_F(SliderTest, ValueBoxOpensTheKeypadAndTypedKeysSetTheValue)
{
    Slider* s = makeSlider(0, 255, 120);
    // Column 150 lies in the value box, between the caption and the minus button.
    sendMouse(s, QEvent::MouseButtonPress, 150, 30);
    sendMouse(s, QEvent::MouseButtonRelease, 150, 30);
    ASSERT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), host);
    // The keypad opens at the slider's left edge, five pixels below its 60 px height.
    EXPECT_EQ(gpNumPad->pos(), QPoint(50, 100 + 65));
    EXPECT_EQ(currentEditor(), s->valueEdit);
    EXPECT_EQ(s->value(), 120);

    // The value follows the whole typed text after each key: 7, then 75. The second BS empties the
    // text, and that leaves the value at 7 instead of sending it to 0. The third 9 makes 999,
    // which is held at the maximum of 255.
    const struct {
        const char* key;
        int value;
    } keys[] = {{"7", 7}, {"5", 75}, {"BS", 7}, {"BS", 7}, {"9", 9}, {"9", 99}, {"9", 255}};
    for (const auto& k : keys) {
        ASSERT_TRUE(clickKey(gpNumPad, QString::fromLatin1(k.key)));
        EXPECT_EQ(s->value(), k.value) << "after " << k.key;
    }
    ASSERT_TRUE(clickKey(gpNumPad, gaLanStr[121][gLan]));
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(s->value(), 255);
}

TEST_F(SliderTest, ReopeningTheKeypadKeepsTheValueUntilAKeyIsTyped)
{
    Slider* s = makeSlider(10, 255, 120);
    auto openKeypad = [&] {
        sendMouse(s, QEvent::MouseButtonPress, 150, 30);
        sendMouse(s, QEvent::MouseButtonRelease, 150, 30);
    };
    openKeypad();
    // The 4 alone is below the minimum of 10; the value becomes 42 once the second digit is there.
    for (const char* key : {"4", "2"})
        ASSERT_TRUE(clickKey(gpNumPad, QString::fromLatin1(key)));
    ASSERT_TRUE(clickKey(gpNumPad, gaLanStr[121][gLan]));
    ASSERT_EQ(s->value(), 42);
    // The button changes the slider but not the typed text, so the two now differ: 43 against 42.
    QTest::mouseClick(s->plusButton, Qt::LeftButton);
    ASSERT_EQ(s->value(), 43);

    // The box still holds "42"; the keypad empties it when it opens again.
    QSignalSpy changed(s, &QAbstractSlider::valueChanged);
    openKeypad();
    ASSERT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(s->valueEdit->text(), QString());
    EXPECT_EQ(s->value(), 43);
    // Emptying the box must not be taken as an entry, or the slider would jump to its minimum just
    // because the keypad opened.
    EXPECT_EQ(changed.count(), 0);
    // The operator walks away: the keypad closes, nothing changed.
    gpNumPad->HideUpdate();
    EXPECT_EQ(s->value(), 43);
    // Typing after re-opening replaces the value as before.
    openKeypad();
    ASSERT_TRUE(clickKey(gpNumPad, QStringLiteral("6")));
    ASSERT_TRUE(clickKey(gpNumPad, QStringLiteral("0")));
    // The 6 is held at the minimum of 10 on the way; the full text 60 then counts.
    EXPECT_EQ(s->value(), 60);
}

TEST_F(SliderTest, ReleaseOutsideTheValueBoxOpensNothing)
{
    Slider* s = makeSlider(0, 255, 120);
    // 134 and 215 are the columns just outside the value box, 60 is on the caption and 700 on the
    // track. The release alone decides, so no press is sent.
    for (int x : {134, 215, 60, 700}) {
        sendMouse(s, QEvent::MouseButtonRelease, x, 30);
        EXPECT_FALSE(gpNumPad->isVisible()) << x;
    }
    // The last column that still belongs to the value box.
    sendMouse(s, QEvent::MouseButtonRelease, 214, 30);
    EXPECT_TRUE(gpNumPad->isVisible());
}

TEST_F(SliderTest, TypedTextSetsTheValueWithinTheRange)
{
    Slider* s = makeSlider(10, 200, 50);
    // Numbers outside the range stop at its ends. Empty or unreadable text counts as 0 and so ends
    // at the minimum of 10. 4294967295, the largest unsigned 32-bit number, still reads as a large
    // number and gives 200; 99999999999 no longer fits and is treated like unreadable text.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"120", 120}, {"999", 200}, {"3", 10}, {"", 10}, {"x", 10}, {"4294967295", 200}, {"99999999999", 10}};
    for (const auto& c : cases) {
        s->SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(s->value(), c.value) << c.text;
    }
}

TEST_F(SliderTest, ResetEndsADragAndTakesTheNewRange)
{
    Slider* s = makeSlider(0, 100, 50);
    sendMouse(s, QEvent::MouseButtonPress, s->thumbX, 30);
    ASSERT_GT(s->pressX, 0);
    // Called in the middle of a drag: the drag has to end, since its starting point belongs to the
    // old range. The value 30 is above the new maximum and becomes 20.
    s->Reset(5, 20, 2, 30, QStringLiteral("Gray"));
    EXPECT_EQ(s->pressX, -1);
    EXPECT_EQ(s->pressY, -1);
    EXPECT_EQ(s->objectName(), QStringLiteral("Gray"));
    EXPECT_EQ(s->minimum(), 5);
    EXPECT_EQ(s->maximum(), 20);
    EXPECT_EQ(s->pageStep(), 2);
    EXPECT_EQ(s->value(), 20);
    sendMouse(s, QEvent::MouseMove, s->thumbX + 300, 30);
    EXPECT_EQ(s->value(), 20);
}

TEST_F(SliderTest, DegenerateRangesAndNarrowWidgetsNeverDivideByZero)
{
    // A range of one value leaves no steps to divide the fill by, and a width of 395 or less
    // leaves no track once the fixed parts are taken off. Either way the fill is 0 long.
    const struct {
        const char* name;
        int min, max, width;
    } cases[] = {{"SingleValue", 7, 7, 1000}, {"NarrowerThanItsMargins", 0, 100, 300},
                 {"ExactlyItsMargins", 0, 100, 395}, {"SingleValueAndNarrow", 4, 4, 100}};
    for (const auto& c : cases) {
        Slider* s = makeSlider(c.min, c.max, c.min);
        s->resize(c.width, 60);
        const QImage img = s->grab().toImage();
        EXPECT_EQ(img.width(), c.width) << c.name;
        EXPECT_EQ(s->fillLength(), 0) << c.name;
        // Tries a drag from every seventh column, so the thumb is hit wherever it was placed; with
        // no steps or no fill the value has to stay at the minimum.
        for (int x = 0; x < c.width; x += 7) {
            sendMouse(s, QEvent::MouseButtonPress, x, 30);
            sendMouse(s, QEvent::MouseMove, x + 400, 30);
            sendMouse(s, QEvent::MouseButtonRelease, x + 400, 30);
        }
        EXPECT_EQ(s->value(), c.min) << c.name;
        gpNumPad->hide();
        delete s;
    }
}

TEST_F(SliderTest, CaptionAndValueArePainted)
{
    Slider* s = makeSlider(0, 100, 42);
    const QImage img = s->grab().toImage();
    // Counts the nearly pure green pixels in the columns x0 to x1, both included, over the full
    // height; each match adds 1.
    auto greenIn = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = x0; x <= x1; ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.green() > 200 && c.red() < 80 && c.blue() < 80;
            }
        return n;
    };
    EXPECT_GT(greenIn(0, 119), 20) << "caption";
    EXPECT_GT(greenIn(135, 234), 20) << "value";
    EXPECT_EQ(img.pixelColor(137, 5), QColor(Qt::darkGray)) << "value box picture";
}

TEST_F(SliderTest, LongCaptionIsDrawnSmallerWithinItsBox)
{
    Slider* s = makeSlider(0, 100, 42);
    // The caption has 120 x 60 px. One that fits is drawn at 30 px, a longer one in a smaller font
    // until it does.
    const struct {
        QString caption;
        bool fullSize;
    } cases[] = {{QStringLiteral("Area"), true}, {gaLanStr[23][1], false} /* Sensitivity */,
                 {QStringLiteral("Empfindlichkeit"), false}};
    for (const auto& c : cases) {
        s->Reset(0, 100, 1, 42, c.caption);
        const QVector<BoxedText> texts = s->paintedTexts();
        // The caption comes first, the value second.
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[0].text, c.caption);
        EXPECT_EQ(texts[0].box, QRect(0, 0, 120, 60));
        EXPECT_TRUE(textFits(texts[0].font, c.caption, QSize(120, 60))) << qPrintable(c.caption);
        EXPECT_EQ(texts[0].font.pixelSize() == 30, c.fullSize) << qPrintable(c.caption);
        EXPECT_EQ(texts[1].font.pixelSize(), 30) << "the value fits its box";
    }
}

// ---- FloatSlider ----

class ZoomSliderTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // As the main window configures it.
        zoom = new FloatSlider(win.get());
        zoom->setFixedSize(1000, 35);
        zoom->move((gShowW - 1000) / 2, gShowH - 125);
        // Positions 100 to 500 stand for 1.00 to 5.00.
        zoom->scale = 100.0f;
        zoom->slider->setRange(100, 500);
        zoom->show();
    }
    FloatSlider* zoom = nullptr;
};

TEST_F(ZoomSliderTest, PositionDividedByScaleIsShownWithTwoDecimals)
{
    QSignalSpy updated(zoom, &FloatSlider::updateValue);
    // Each position differs from the one before it, so every row brings a signal and starts the
    // reset timer again.
    const struct {
        int position;
        const char* label;
    } cases[] = {{250, "2.50"}, {333, "3.33"}, {500, "5.00"}, {100, "1.00"}};
    for (const auto& c : cases) {
        zoom->slider->setValue(c.position);
        EXPECT_EQ(zoom->valueLabel->text(), QString::fromLatin1(c.label));
        EXPECT_FLOAT_EQ(zoom->value, c.position / 100.0f);
        ASSERT_FALSE(updated.isEmpty());
        EXPECT_FLOAT_EQ(updated.last().at(0).toFloat(), c.position / 100.0f);
        EXPECT_TRUE(zoom->resetTimer->isActive());
    }
    // Out of range values stop at the ends.
    zoom->setValue(9.0f);
    // 9.0 times the scale is 900, which the slider holds at its maximum of 500.
    EXPECT_EQ(zoom->slider->value(), 500);
}

TEST_F(ZoomSliderTest, SetValueMovesTheSliderAndSignalsOnlyAChange)
{
    // Set before the spy exists, so the signal count starts at zero with the slider already at
    // 2.0.
    zoom->setValue(2.0f);
    QSignalSpy updated(zoom, &FloatSlider::updateValue);
    zoom->setValue(2.0f);
    EXPECT_EQ(updated.count(), 0);
    zoom->setValue(3.5f);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_FLOAT_EQ(updated.last().at(0).toFloat(), 3.5f);
    // 3.5 times the scale of 100.
    EXPECT_EQ(zoom->slider->value(), 350);
    EXPECT_EQ(zoom->valueLabel->text(), QStringLiteral("3.50"));
}

TEST_F(ZoomSliderTest, ReturnsToTheMinimumWhenNobodyMovesIt)
{
    EXPECT_EQ(zoom->resetTimer->interval(), 30000);
    EXPECT_TRUE(zoom->resetTimer->isSingleShot());
    zoom->resetTimer->setInterval(500);  // the settable timer, instead of 30 s
    // Moving the slider starts the timer. The spy is made afterwards, so the one signal counted
    // later is the return to the minimum.
    zoom->slider->setValue(300);
    QSignalSpy updated(zoom, &FloatSlider::updateValue);
    // Panning the zoomed picture keeps restarting the timer.
    for (int i = 0; i < 4; ++i) {
        // Each wait is far shorter than the 500 ms interval, so the timer does not run out between
        // two restarts.
        QTest::qWait(50);
        zoom->startTimer();
    }
    EXPECT_EQ(zoom->valueLabel->text(), QStringLiteral("3.00"));
    EXPECT_TRUE(updated.isEmpty());

    ASSERT_TRUE(mmtest::waitUntil([&] { return zoom->valueLabel->text() == QLatin1String("1.00"); }, 5000));
    ASSERT_EQ(updated.count(), 1);
    EXPECT_FLOAT_EQ(updated.last().at(0).toFloat(), 1.0f);
    EXPECT_EQ(zoom->slider->value(), 100);
    // The return started the timer once more; its expiry changes nothing.
    EXPECT_TRUE(zoom->resetTimer->isActive());
    ASSERT_TRUE(mmtest::waitUntil([&] { return !zoom->resetTimer->isActive(); }, 5000));
    QTest::qWait(50);
    // At the second expiry the slider is already at its minimum, so there is no change to signal.
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(zoom->valueLabel->text(), QStringLiteral("1.00"));
}

TEST_F(ZoomSliderTest, HideButtonKeepsTheValueAndTheTimer)
{
    zoom->slider->setValue(420);
    ASSERT_TRUE(zoom->resetTimer->isActive());
    // The button hides the track alone; the label, the value and the running timer carry on, so
    // the picture would still return to the minimum.
    QTest::mouseClick(zoom->toggleButton, Qt::LeftButton);
    EXPECT_FALSE(zoom->slider->isVisible());
    EXPECT_TRUE(zoom->resetTimer->isActive());
    EXPECT_EQ(zoom->valueLabel->text(), QStringLiteral("4.20"));
    EXPECT_FLOAT_EQ(zoom->value, 4.2f);
    QTest::mouseClick(zoom->toggleButton, Qt::LeftButton);
    EXPECT_TRUE(zoom->slider->isVisible());
    EXPECT_EQ(zoom->slider->value(), 420);
}

TEST_F(ZoomSliderTest, SetToMinValueGoesToTheSliderMinimum)
{
    zoom->setValue(4.0f);
    zoom->setToMinValue();
    EXPECT_EQ(zoom->slider->value(), 100);
    // The minimum comes from the slider's range, 100, and is then divided by the scale like any
    // other position.
    EXPECT_FLOAT_EQ(zoom->value, 1.0f);
    EXPECT_EQ(zoom->valueLabel->text(), QStringLiteral("1.00"));
}

TEST_F(ZoomSliderTest, ZeroScaleNeverDividesByZero)
{
    zoom->scale = 0.0f;
    zoom->slider->setValue(200);
    // With a scale of 0 the position is taken undivided, so 200 is shown as 200.00.
    EXPECT_FLOAT_EQ(zoom->value, 200.0f);
    EXPECT_EQ(zoom->valueLabel->text(), QStringLiteral("200.00"));
    zoom->setToMinValue();
    // The return goes by the slider's own minimum and so works without a usable scale.
    EXPECT_EQ(zoom->slider->value(), 100);
}

TEST_F(ZoomSliderTest, SliderTakesTheWidthLeftByLabelAndButton)
{
    EXPECT_EQ(zoom->slider->width(), 1000 - zoom->valueLabel->width() - zoom->toggleButton->width() - 10);
    EXPECT_EQ(zoom->slider->height(), 35);
    EXPECT_EQ(zoom->toggleButton->size(), QSize(25, 35));
    // Label, button and track side by side, the track's end inside the widget.
    EXPECT_LT(zoom->valueLabel->geometry().right(), zoom->toggleButton->x());
    EXPECT_LT(zoom->toggleButton->geometry().right(), zoom->slider->x());
    // right() is the last column inside a rectangle: for a 1000 px widget the track ends exactly
    // at column 999.
    EXPECT_EQ(zoom->slider->geometry().right(), zoom->width() - 1);
}

} // namespace
