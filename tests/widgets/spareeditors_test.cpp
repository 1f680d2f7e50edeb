// The editors no screen builds yet: the minimum/maximum row, the reduce/amplify row, the slider
// that jumps to the touch and the clickable picture.
#include "toolkitfixture.h"

#include "widgets/c_slider.h"
#include "widgets/colorbutton.h"
#include "widgets/editautofocusbox.h"
#include "widgets/edittempbox.h"

#include <QSignalSpy>
#include <limits>

using namespace toolkittest;

namespace {

using SpareEditors = ToolkitTest;

// A settings-like page inside the main window holding the row (the keypad opens in the page).
QWidget* page(RiZuDovezo* win)
{
    // The window owns the page and the page owns every row built in it, so the tests that create a
    // row with new never delete it.
    auto* p = new QWidget(win);
    p->setGeometry(0, 0, 1600, 900);
    p->show();
    return p;
}

TEST_F(SpareEditors, MinMaxRowClampsEachBoundIntoItsLimitsWithoutSwappingThem)
{
    // Each bound is clamped on its own: 150 comes down to 100 and -5 comes up to 0. The first row
    // therefore ends with a minimum of 100 above a maximum of 0, and that order is kept, not
    // swapped.
    const struct {
        int lower, upper, min, max;
        int expectedMin, expectedMax;
    } cases[] = {
        {0, 100, 150, -5, 100, 0},
        {0, 100, 20, 80, 20, 80},
        {10, 50, 0, 60, 10, 50},
        {-20, 20, -30, 30, -20, 20},
    };
    for (const auto& c : cases) {
        // The last argument is the divisor between stored and shown values. With 1, the fields
        // show the stored integers unchanged, which is why the texts below can be compared with
        // plain numbers.
        EditTempBox box(c.lower, c.upper, 0, 0, win.get(), QStringLiteral("Temp"), QString(), 0, 1);
        box.setValueRange(c.min, c.max);
        box.CheckRange();
        EXPECT_EQ(box.getMinValue(), c.expectedMin) << c.min;
        EXPECT_EQ(box.getMaxValue(), c.expectedMax) << c.max;
        EXPECT_EQ(box.minEdit->text(), QString::number(c.expectedMin));
        EXPECT_EQ(box.maxEdit->text(), QString::number(c.expectedMax));
    }
}

TEST_F(SpareEditors, MinMaxRowShowsScaledValuesAndJudgesTheValueWithBoundsIncluded)
{
    // With a divisor of 10 the stored 15 is shown as 1.5, and 250 as 25 without trailing zeros.
    EditTempBox box(0, 1000, 0, 0, win.get(), QStringLiteral("Temp"), QStringLiteral("mm"), 2, 10);
    box.setValueRange(15, 250);
    EXPECT_EQ(box.minEdit->text(), QStringLiteral("1.5"));
    EXPECT_EQ(box.maxEdit->text(), QStringLiteral("25"));
    // The judgement is made on stored integers: 14 and 251 lie one step outside 15 to 250, while
    // both bounds themselves count as inside.
    const struct {
        int value;
        const char* shown;
        bool inside;
    } cases[] = {{14, "1.4", false}, {15, "1.5", true}, {100, "10", true}, {250, "25", true}, {251, "25.1", false}};
    for (const auto& c : cases) {
        box.setValue(c.value);
        EXPECT_EQ(box.valueLabel->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(box.judgeValue(), c.inside) << c.value;
    }
    // The unit follows the right end of the centred text: 64 wide, at (150 - 64 + 3 x 13) / 2.
    box.show();
    // The stored 1000 is shown as 100, so the text has the three characters used in the sum above:
    // 125 / 2 = 62.5, which lands on 63.
    box.setValueRange(15, 1000);
    ASSERT_NE(box.maxEdit->unitLabel, nullptr);
    EXPECT_EQ(box.maxEdit->unitLabel->width(), 64);
    EXPECT_EQ(box.maxEdit->unitLabel->x(), 63);
    // The text margin equals the width of the unit, so the number is centred in the remaining 86
    // of 150 and cannot run under the unit.
    EXPECT_EQ(box.maxEdit->textMargins().right(), 64);
}

TEST_F(SpareEditors, DigitsTypedIntoABoundBuildItAndLeavingTheFieldClampsIt)
{
    QWidget* p = page(win.get());
    auto* box = new EditTempBox(0, 100, 0, 0, p, QStringLiteral("Temp"), QStringLiteral("C"), 0, 1);
    box->move(100, 100);
    box->show();
    box->setValueRange(10, 90);
    QCoreApplication::processEvents();

    // The rows share one box and depend on their order. The first leaves the maximum at 100, which
    // the second expects, and the third starts from the minimum of 7 left by the second.
    const struct {
        EditTempParam* field;
        const char* keys;
        int typedMin, typedMax;
        int clampedMin, clampedMax;
    } cases[] = {
        {box->maxEdit, "120", 10, 120, 10, 100},
        {box->minEdit, "7", 7, 100, 7, 100},
        {box->minEdit, "35", 35, 100, 35, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        QTest::mouseClick(c.field, Qt::LeftButton);
        ASSERT_TRUE(gpNumPad->isVisible());
        // The first digit replaces the old number instead of extending it: typing 120 into the
        // field that holds 90 gives 120, not 90120.
        for (const char* k = c.keys; *k; ++k)
            ASSERT_TRUE(clickKey(gpNumPad, QString(QLatin1Char(*k))));
        // Nothing is clamped while typing.
        EXPECT_EQ(box->getMinValue(), c.typedMin);
        EXPECT_EQ(box->getMaxValue(), c.typedMax);
        EXPECT_EQ(c.field->text(), QString::number(c.field == box->maxEdit ? c.typedMax : c.typedMin));
        // Losing the focus is what triggers the clamp: the 120 stored while typing becomes 100
        // here, while 7 and 35 already lie within 0 to 100 and stay.
        c.field->clearFocus();
        EXPECT_EQ(box->getMinValue(), c.clampedMin);
        EXPECT_EQ(box->getMaxValue(), c.clampedMax);
        EXPECT_EQ(box->maxEdit->text(), QString::number(c.clampedMax));
    }
}

TEST_F(SpareEditors, LongRunsOfDigitsDoNotOverflowABound)
{
    QWidget* p = page(win.get());
    auto* box = new EditTempBox(0, 100, 0, 0, p, QStringLiteral("Temp"), QString(), 0, 1);
    box->show();
    QTest::mouseClick(box->maxEdit, Qt::LeftButton);
    // Twelve nines are far more than an int can hold (2147483647), so the bound has to stop at
    // that maximum while digits keep arriving.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(clickKey(gpNumPad, QStringLiteral("9")));
    EXPECT_EQ(box->getMaxValue(), std::numeric_limits<int>::max());
    box->maxEdit->clearFocus();
    // Stopping at the largest int matters for this step: a number that had wrapped round to a
    // negative one would be clamped to 0 instead of 100.
    EXPECT_EQ(box->getMaxValue(), 100);
}

TEST_F(SpareEditors, ReduceFieldAndAmplifyReportTheirKindWithTheFieldValue)
{
    QWidget* p = page(win.get());
    auto* row = new EditAutoFocusBox(QStringLiteral("Focus"), p);
    row->show();
    QSignalSpy changes(row, &EditAutoFocusBox::ValueChange);
    EXPECT_EQ(row->reduceButton->text(), gaLanStr[718][gLan]);
    EXPECT_EQ(row->amplifyButton->text(), gaLanStr[719][gLan]);

    QTest::mouseClick(row->valueEdit, Qt::LeftButton);
    for (const char* k : {"4", "5", "0"})  // 450 is clamped to the field's 300
        ASSERT_TRUE(clickKey(gpNumPad, QString::fromLatin1(k)));
    // Leaving the field reports the edit with kind 0. It has to come before the button clicks,
    // because the signals are checked in order.
    row->valueEdit->clearFocus();
    QTest::mouseClick(row->reduceButton, Qt::LeftButton);
    QTest::mouseClick(row->amplifyButton, Qt::LeftButton);

    // Three signals in all, one for the edit and one for each button, so the three typed digits do
    // not report one by one.
    ASSERT_EQ(changes.count(), 3);
    const int kinds[] = {0, -1, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(changes.at(i).at(0).toInt(), kinds[i]);
        // The buttons pass on the field's value without changing it: the clamped 300 arrives with
        // each kind.
        EXPECT_EQ(changes.at(i).at(1).toInt(), 300);
    }
}

TEST_F(SpareEditors, ReduceAndAmplifyCaptionsChangeByTheBitsGiven)
{
    // Bit 0x1 sets the reduce caption and bit 0x2 the amplify caption. The rows build on each
    // other: the second still finds "near" from the first, and 0x0 leaves the captions that 0x3
    // has just set.
    const struct {
        int which;
        const char* reduce;
        const char* amplify;
    } cases[] = {{0x1, "near", "far0"}, {0x2, "near", "far"}, {0x3, "-", "+"}, {0x0, "-", "+"}};
    EditAutoFocusBox row(QStringLiteral("Focus"), win.get());
    row.setBtnText(0x3, QStringLiteral("far0"), QStringLiteral("far0"));
    for (const auto& c : cases) {
        const QString reduce = QString::fromLatin1(c.reduce), amplify = QString::fromLatin1(c.amplify);
        row.setBtnText(c.which, reduce, amplify);
        EXPECT_EQ(row.reduceButton->text(), reduce) << c.which;
        EXPECT_EQ(row.amplifyButton->text(), amplify) << c.which;
    }
}

TEST_F(SpareEditors, SliderJumpsToTheReleasePositionAndSnapsNearTheEnds)
{
    // The snap goes by the share of the width: 197 / 200 = 0.985 jumps to 100, while 196 / 200 =
    // 0.98 gives a plain 98. At 39 / 40 = 0.975 there is no snap and 9.75 is cut to 9. A release
    // beyond the right edge, 260 of 200, gives the maximum.
    const struct {
        int width, min, max, x;
        int value;
    } cases[] = {
        {200, 0, 100, 197, 100}, {200, 0, 100, 3, 0},  {200, 0, 100, 100, 50},
        {200, 0, 100, 196, 98},  {200, 0, 100, 4, 2},  {500, -50, 50, 250, 0},
        {40, 0, 10, 39, 9},      {200, 0, 100, 260, 100},
    };
    for (const auto& c : cases) {
        C_Slider slider(win.get());
        slider.setRange(c.min, c.max);
        slider.setFixedSize(c.width, 30);
        slider.show();
        QSignalSpy changes(&slider, &C_Slider::cChgValue);
        // No press comes first, so the value has to be taken from the release event alone.
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 15));
        EXPECT_EQ(slider.value(), c.value) << c.width << " " << c.x;
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).toInt(), c.value);
    }
}

TEST_F(SpareEditors, SliderWithoutWidthKeepsItsValue)
{
    C_Slider slider(win.get());
    slider.setRange(0, 100);
    slider.setValue(40);
    slider.setFixedSize(0, 30);
    QSignalSpy changes(&slider, &C_Slider::cChgValue);
    // No point lies inside a slider of zero width, so the event is built by hand and sent straight
    // to it. The position cannot be divided by such a width: the value stays at 40, yet the signal
    // is still sent once.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &release);
    EXPECT_EQ(slider.value(), 40);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SpareEditors, PictureLabelReportsALeftPressAndShowsItsPictureScaled)
{
    QPixmap pm(10, 10);
    pm.fill(Qt::red);
    Label label(win.get(), pm);
    label.setGeometry(0, 0, 100, 60);
    label.show();
    QSignalSpy clicks(&label, &Label::clicked);
    // The right press goes first, so a count of one after both shows that it was ignored. No
    // release follows: the press alone makes the click.
    QTest::mousePress(&label, Qt::RightButton);
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    const QImage shot = label.grab().toImage();
    // This point is far outside the 10 x 10 original. A picture fitted into 100 x 60 with its
    // proportions kept would be only 60 wide and would miss it too, so the label stretches the
    // picture in both directions.
    EXPECT_EQ(shot.pixel(95, 55), qRgb(255, 0, 0));
}

} // namespace
