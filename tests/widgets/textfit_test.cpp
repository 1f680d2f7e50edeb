// Texts in fixed boxes: the font shrinks one pixel at a time until the text fits, or the text
// breaks its lines where that keeps it larger, never below the readable 14 px, for painted texts,
// labels, check boxes and buttons, whatever sets the text; a text that fits keeps its size.
#include "toolkitfixture.h"

#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QLabel>
#include <functional>

using namespace toolkittest;

namespace {

TEST(TextFit, ShrinksToTheLargestSizeThatFitsEveryLine)
{
    const QFont base = uiFont(30);
    const QString one = QStringLiteral("Sensitivity");
    const QString two = QStringLiteral("Re-plug\nthe camera cable");
    const struct {
        QString text;
        QSize room;
    } cases[] = {
        {one, {120, 60}},   // too wide
        {one, {400, 60}},   // fits as it is
        {two, {400, 40}},   // two lines: too tall
        {two, {120, 200}},  // the longer line too wide
        {QString(), {1, 1}},
    };
    for (const auto& c : cases) {
        const QFont f = fittedFont(base, c.text, c.room);
        EXPECT_TRUE(textFits(f, c.text, c.room)) << qPrintable(c.text) << " " << c.room.width();
        if (f.pixelSize() < 30) {
            QFont larger = f;
            larger.setPixelSize(f.pixelSize() + 1);
            EXPECT_FALSE(textFits(larger, c.text, c.room)) << "one pixel more would fit: " << qPrintable(c.text);
        }
        EXPECT_EQ(f.family(), base.family());
    }
    EXPECT_EQ(fittedFont(base, one, {400, 60}).pixelSize(), 30);
    // One line is centred in a box laid out for its font, even one lower than the line.
    EXPECT_EQ(fittedFont(base, one, {400, 30}).pixelSize(), 30);
    EXPECT_LT(fittedFont(base, two, {400, 60}).pixelSize(), 30);
    // A box no text fits: down to the smallest size, never below.
    EXPECT_EQ(fittedFont(base, one, {3, 3}).pixelSize(), kReadablePixelSize);
}

// One line is kept while it gives up at most a quarter of the size; beyond that the lines break
// between words where that keeps the text larger; nothing goes below 14 px.
TEST(TextFit, BreaksLinesRatherThanShrinkingFarAndNeverGoesBelowTheReadableSize)
{
    const QFont base = uiFont(28);
    const struct {
        const char* what;
        QString text;
        QSize room;
        bool wrapped;
    } cases[] = {
        {"fits as it is", QStringLiteral("Safety door"), {400, 50}, false},
        {"a little too wide: shrinks", QStringLiteral("Stop clamping when stopping detection"), {440, 50}, false},
        {"far too wide: two lines",
         QStringLiteral("When the finished product is detected as NG, the ejector pin is not output"), {440, 50}, true},
        {"one long word cannot break: shrinks", QStringLiteral("Characteristics"), {150, 50}, false},
        {"Chinese breaks between characters", QStringLiteral("产品检测NG时不输出顶针，报警不停机"), {300, 60}, true},
        {"nothing fits: the smallest size, broken", QStringLiteral("Do not use the ejector pin when stopping detection"),
         {60, 20}, true},
    };
    for (const auto& c : cases) {
        const TextFit fit = fitText(base, c.text, c.room);
        EXPECT_EQ(fit.wrapped, c.wrapped) << c.what;
        EXPECT_GE(fit.font.pixelSize(), kReadablePixelSize) << c.what;
        const bool fits = fit.wrapped ? wrappedTextFits(fit.font, c.text, c.room) : textFits(fit.font, c.text, c.room);
        if (fit.font.pixelSize() > kReadablePixelSize)
            EXPECT_TRUE(fits) << c.what;
        if (!fit.wrapped && fit.font.pixelSize() < 28)
            EXPECT_GE(fit.font.pixelSize() * 4, 28 * 3) << c.what << ": a single line shrunk by more than a quarter";
    }
    EXPECT_EQ(fitText(base, QStringLiteral("Safety door"), {400, 50}).font.pixelSize(), 28);
}

TEST(TextFit, BoxedTextIsMeasuredInTheFontItIsDrawnIn)
{
    const BoxedText t = boxedText(QStringLiteral("Use how many point for calibration?"), uiFont(40),
                                  QRect(60, 50, 630, 50), Qt::AlignCenter);
    EXPECT_LT(t.font.pixelSize(), 40);
    EXPECT_FALSE(t.wrapped);
    EXPECT_LE(textExtent(t.font, t.text).width(), 630);
    EXPECT_EQ(t.box, QRect(60, 50, 630, 50));
    // A message far too long for one line of its box is drawn over several.
    const QString message = QStringLiteral("Start exporting production statistics data. The export progress can be "
                                           "viewed in the bottom right corner of the main interface");
    const BoxedText notice = boxedText(message, uiFont(40), QRect(0, 0, 730, 246), Qt::AlignCenter);
    EXPECT_TRUE(notice.wrapped);
    EXPECT_TRUE(boxedTextFits(notice));
    EXPECT_GE(notice.font.pixelSize(), 30);
}

using FittingWidgets = ToolkitTest;

TEST_F(FittingWidgets, LabelFollowsItsTextAndItsSize)
{
    auto* label = new QLabel(QStringLiteral("Delay"), win.get());
    label->setFont(uiFont(27));
    label->setFixedSize(160, 50);
    keepTextFitting(label);
    label->show();
    EXPECT_EQ(label->font().pixelSize(), 27);

    // A new text is fitted when the label is next painted: too long for one readable line, it
    // breaks its line.
    label->setText(QStringLiteral("Re inspection delay of the mould"));
    label->grab();
    EXPECT_LT(label->font().pixelSize(), 27);
    EXPECT_GE(label->font().pixelSize(), kReadablePixelSize);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(labelTextFits(label));

    // More room: back towards the full size on one line; a font set from outside is the new
    // full size.
    label->setFixedSize(800, 50);
    EXPECT_EQ(label->font().pixelSize(), 27);
    EXPECT_FALSE(label->wordWrap());
    label->setFont(uiFont(20));
    label->setFixedSize(160, 50);
    EXPECT_LT(label->font().pixelSize(), 20);
    label->setFixedSize(800, 50);
    EXPECT_EQ(label->font().pixelSize(), 20);
}

TEST_F(FittingWidgets, LabelWhoseFontComesFromAStyleSheetIsLeftAlone)
{
    auto* label = new QLabel(QStringLiteral("A text far too long for its box"), win.get());
    label->setStyleSheet(QStringLiteral("QLabel{font-size:30px;}"));
    label->setFixedSize(100, 40);
    keepTextFitting(label);
    label->show();
    for (int i = 0; i < 3; ++i)
        label->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(label->font().pixelSize(), 30);  // no endless repainting either: the test ends
}

TEST_F(FittingWidgets, CheckBoxInAFixedBoxShrinksAndInALayoutKeepsItsSize)
{
    const QString text = gaLanStr[271][1];  // "Gray channel instead of color"
    auto* fixed = new CheckBox(win.get(), text);
    fixed->setGeometry(10, 10, 250, 50);
    fixed->show();
    fixed->grab();
    EXPECT_LT(fixed->font().pixelSize(), 28);
    EXPECT_GE(fixed->font().pixelSize(), kReadablePixelSize);
    EXPECT_TRUE(fixed->wrapped() ? wrappedTextFits(fixed->font(), text, textRoom(fixed).size())
                                 : textFits(fixed->font(), text, textRoom(fixed).size()));

    auto* page = new QWidget(win.get());
    auto* free = new CheckBox(page, text);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(free);
    page->show();
    free->grab();
    EXPECT_EQ(free->font().pixelSize(), 28);
}

TEST_F(FittingWidgets, ButtonCaptionShrinksWhateverSetsItAndTheButtonKeepsItsSize)
{
    auto* b = new ColorButton(QStringLiteral("OK"), win.get(), 3);
    b->setGeometry(10, 10, 80, 65);
    b->show();
    b->ensurePolished();
    EXPECT_EQ(b->textPixelSize(), 22);
    EXPECT_EQ(b->font().pixelSize(), 22);

    b->setText(QStringLiteral("character"));
    b->ensurePolished();
    EXPECT_LT(b->font().pixelSize(), 22);
    EXPECT_TRUE(textFits(b->font(), b->text(), b->textArea().size()));
    EXPECT_EQ(b->textArea(), QRect(5, 0, 70, 65));

    // Through the base class the caption is fitted at the next paint: two words break onto two
    // lines rather than shrink by more than a quarter.
    static_cast<QAbstractButton*>(b)->setText(QStringLiteral("Capital letters"));
    b->grab();
    EXPECT_TRUE(b->captionWrapped());
    EXPECT_TRUE(wrappedTextFits(b->font(), b->text(), b->textArea().size()));
    EXPECT_GE(b->font().pixelSize(), kReadablePixelSize);
    EXPECT_EQ(b->size(), QSize(80, 65));

    // A wider button gives the full size back.
    b->resize(400, 65);
    b->ensurePolished();
    EXPECT_EQ(b->font().pixelSize(), 22);
}

// A label and a button painted again with nothing changed measure no text: the settings' controls
// are painted again whenever the camera picture under them is, and each fit lays the text out at
// every size from the full one down. A new text, room or font is measured, and fits as before.
TEST_F(FittingWidgets, APaintWithTheSameTextRoomAndFontMeasuresNothingAndAChangeIsMeasured)
{
    auto* label = new QLabel(QStringLiteral("Exposure time of the camera"), win.get());
    label->setFont(uiFont(27));
    label->setFixedSize(170, 50);
    keepTextFitting(label);
    auto* button = new ColorButton(QStringLiteral("White balance once"), win.get(), 3);
    button->setGeometry(10, 100, 90, 65);
    label->show();
    button->show();
    label->grab();
    button->grab();
    const int labelSize = label->font().pixelSize(), buttonSize = button->font().pixelSize();
    const bool labelWrapped = label->wordWrap(), buttonWrapped = button->captionWrapped();
    const struct Case {
        const char* what;
        std::function<void()> change;  // before the paints; none: nothing changes
        bool measured;
    } cases[] = {
        {"nothing", [] {}, false},
        {"the label's text", [&] { label->setText(QStringLiteral("Gain of the camera image")); }, true},
        {"the button's text", [&] { static_cast<QAbstractButton*>(button)->setText(QStringLiteral("Balance")); }, true},
        {"the label's room", [&] { label->setFixedSize(150, 50); }, true},
        {"the label's font", [&] { label->setFont(uiFont(24)); }, true},
        {"nothing again", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = textFitsMeasured();
        c.change();
        for (int k = 0; k < 5; ++k) {
            label->grab();
            button->grab();
        }
        EXPECT_EQ(textFitsMeasured() > before, c.measured);
        EXPECT_TRUE(labelTextFits(label));
        EXPECT_TRUE(button->captionWrapped() ? wrappedTextFits(button->font(), button->text(), button->textArea().size())
                                             : textFits(button->font(), button->text(), button->textArea().size()));
    }
    // Back to the first texts and room: the sizes measured then.
    label->setFont(uiFont(27));
    label->setFixedSize(170, 50);
    label->setText(QStringLiteral("Exposure time of the camera"));
    static_cast<QAbstractButton*>(button)->setText(QStringLiteral("White balance once"));
    label->grab();
    button->grab();
    EXPECT_EQ(label->font().pixelSize(), labelSize);
    EXPECT_EQ(label->wordWrap(), labelWrapped);
    EXPECT_EQ(button->font().pixelSize(), buttonSize);
    EXPECT_EQ(button->captionWrapped(), buttonWrapped);
}

} // namespace
