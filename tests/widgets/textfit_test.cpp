// Texts in fixed boxes: the font shrinks one pixel at a time until the text fits, for painted
// texts, labels, check boxes and buttons, whatever sets the text; a text that fits keeps its size.
#include "toolkitfixture.h"

#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QLabel>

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
    EXPECT_EQ(fittedFont(base, one, {3, 3}).pixelSize(), kMinFitPixelSize);
}

TEST(TextFit, BoxedTextIsMeasuredInTheFontItIsDrawnIn)
{
    const BoxedText t = boxedText(QStringLiteral("Use how many point for calibration?"), uiFont(40),
                                  QRect(60, 50, 630, 50), Qt::AlignCenter);
    EXPECT_LT(t.font.pixelSize(), 40);
    EXPECT_LE(textExtent(t.font, t.text).width(), 630);
    EXPECT_EQ(t.box, QRect(60, 50, 630, 50));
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

    // A new text is fitted when the label is next painted.
    label->setText(QStringLiteral("Re inspection delay of the mould"));
    label->grab();
    EXPECT_LT(label->font().pixelSize(), 27);
    EXPECT_TRUE(textFits(label->font(), label->text(), textRoom(label).size()));

    // More room: back towards the full size; a font set from outside is the new full size.
    label->setFixedSize(800, 50);
    EXPECT_EQ(label->font().pixelSize(), 27);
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
    EXPECT_TRUE(textFits(fixed->font(), text, textRoom(fixed).size()));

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

    // Through the base class the caption is fitted at the next paint.
    static_cast<QAbstractButton*>(b)->setText(QStringLiteral("Capital letters"));
    b->grab();
    EXPECT_TRUE(textFits(b->font(), b->text(), b->textArea().size()));
    EXPECT_EQ(b->size(), QSize(80, 65));

    // A wider button gives the full size back.
    b->resize(400, 65);
    b->ensurePolished();
    EXPECT_EQ(b->font().pixelSize(), 22);
}

} // namespace
