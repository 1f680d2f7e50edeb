// The push button, the combo box and the filtered combo box.
#include "toolkitfixture.h"

#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/uifont.h"

#include <QAbstractItemView>
#include <QListView>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

using namespace toolkittest;

namespace {

TEST(ColorButtonFont, TextSizeFollowsSizeClassAndLanguage)
{
    const struct {
        int size, lan, px;
    } cases[] = {
        {3, 0, 27}, {3, 1, 22}, {3, 2, 22}, {3, 3, 22}, {4, 0, 33}, {4, 1, 30},
        {4, 3, 30}, {1, 0, 25}, {2, 1, 25}, {0, 2, 25}, {5, 0, 25},
    };
    for (const auto& c : cases) {
        gLan = c.lan;
        ColorButton button(QStringLiteral("OK"), nullptr, c.size);
        button.ensurePolished();
        EXPECT_EQ(button.font().pixelSize(), c.px) << "size " << c.size << " language " << c.lan;
        EXPECT_EQ(button.sizeClass, c.size);
    }
    gLan = 0;
}

QRgb backgroundOf(QPushButton& b)
{
    // A corner well inside the rounded edge, away from the text.
    return b.grab().toImage().pixel(12, 12);
}

TEST(ColorButtonLook, DarkNormallyDarkOrangeWhenPressedOrCheckedGreyWhenDisabled)
{
    ColorButton button(QStringLiteral("Run"), nullptr, 3);
    button.resize(220, 100);
    EXPECT_EQ(backgroundOf(button), qRgb(0x32, 0x2f, 0x2f));
    button.setDown(true);
    // A dark orange, on which the white caption keeps a contrast of 3:1.
    const QRgb pressed = backgroundOf(button);
    EXPECT_GT(qRed(pressed), 0xa8);
    EXPECT_GT(qGreen(pressed), 0x50);
    EXPECT_LT(qGreen(pressed), 0x70);
    EXPECT_LT(qBlue(pressed), 0x20);
    button.setDown(false);
    button.setCheckable(true);
    button.setChecked(true);
    EXPECT_EQ(backgroundOf(button), pressed);
    button.setChecked(false);
    button.setEnabled(false);
    EXPECT_EQ(backgroundOf(button), qRgb(128, 128, 128));  // the style sheet's gray
}

using ButtonRepeat = ToolkitTest;

TEST_F(ButtonRepeat, HeldButtonRepeatsAfter300MsEvery50MsAndATapClicksOnce)
{
    auto* button = new ColorButton(QStringLiteral("+1"), win.get(), 3);
    button->setGeometry(100, 100, 130, 50);
    button->SetRepeat();
    button->show();
    QSignalSpy clicked(button, &QPushButton::clicked);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    clicked.clear();
    QElapsedTimer t;
    QVector<qint64> at;
    QObject::connect(button, &QPushButton::clicked, [&] { at << t.elapsed(); });
    t.start();
    QTest::mousePress(button, Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_EQ(clicked.count(), 0);  // nothing before the delay
    QTest::qWait(800);
    QTest::mouseRelease(button, Qt::LeftButton);
    // About 15 repeats in the held second (first at 300 ms, then every 50 ms) and one on release.
    EXPECT_GE(clicked.count(), 11);
    EXPECT_LE(clicked.count(), 17);
    ASSERT_GE(at.size(), 2);
    // Qt's coarse timers may fire up to 5 % early, and both clocks round to whole milliseconds.
    EXPECT_GE(at[0], 270);
    EXPECT_LE(at[0], 450);
}

using Combo = ToolkitTest;

TEST_F(Combo, PressSignalsClickedAndStillOpensThePopup)
{
    auto* combo = new ComboBox(win.get());
    combo->addItems({QStringLiteral(" 4 "), QStringLiteral(" 9 "), QStringLiteral(" 25 ")});
    combo->setGeometry(275, 122, 200, 50);
    combo->setItemHeight(50);
    combo->show();
    QSignalSpy clicked(combo, &ComboBox::clicked);
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(combo->view(), static_cast<QAbstractItemView*>(combo->listView));

    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_FALSE(combo->hasFocus());
    // Rows are as tall as asked.
    EXPECT_GE(combo->view()->visualRect(combo->model()->index(0, 0)).height(), 50);
    combo->hidePopup();
}

// The settings dialog's group list: 25-pixel names in rows of 60. The popup is a window of its
// own; a style sheet on a window above the combo (the main window's, a dialog's) must not shrink
// its rows to the default font.
TEST_F(Combo, PopupRowsKeepTheirHeightAndFontUnderAStyledWindow)
{
    for (const bool styled : {false, true}) {
        SCOPED_TRACE(styled);
        win->setStyleSheet(styled ? QStringLiteral("QWidget#styledParent{background:black;}") : QString());
        win->setObjectName(QStringLiteral("styledParent"));
        auto* combo = new FuzzyComboBox(win.get());
        combo->setFont(uiFont(25));
        combo->setItemHeight(60);
        combo->setGeometry(30, 180, 250, 60);
        combo->setStringList({QStringLiteral("Mould 7"), QStringLiteral("Mould 12"), QStringLiteral("模具 3")});
        combo->show();
        combo->showPopup();
        QCoreApplication::processEvents();
        ASSERT_TRUE(combo->view()->isVisible());
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(combo->view()->visualRect(combo->model()->index(row, 0)).height(), 60) << row;
        EXPECT_EQ(QFontInfo(combo->view()->font()).pixelSize(), 25);
        combo->hidePopup();
        delete combo;
    }
    win->setStyleSheet(QString());
}

QStringList shown(FuzzyComboBox& c)
{
    QStringList s;
    for (int i = 0; i < c.count(); ++i)
        s << c.itemText(i);
    return s;
}

TEST(FuzzyCombo, FilterKeepsRowsContainingTheTextInAnyCase)
{
    const QStringList groups = {QStringLiteral("default"), QStringLiteral("CapA-12"), QStringLiteral("xabcx"),
                                QStringLiteral("lid_ABC"), QStringLiteral("mould 7")};
    const struct {
        const char* filter;
        QStringList rows;
    } cases[] = {
        {"abc", {QStringLiteral("xabcx"), QStringLiteral("lid_ABC")}},
        {"ABC", {QStringLiteral("xabcx"), QStringLiteral("lid_ABC")}},
        {"a-1", {QStringLiteral("CapA-12")}},
        {"", groups},
        {"D 7", {QStringLiteral("mould 7")}},
        {"a.c", {}},  // a fixed string, not a pattern
    };
    for (const auto& c : cases) {
        FuzzyComboBox combo;
        combo.setStringList(groups);
        combo.setFilterFixedString(QString::fromLatin1(c.filter));
        EXPECT_EQ(shown(combo), c.rows) << c.filter;
    }
}

TEST(FuzzyCombo, SearchThatMatchesNothingRestoresTheFullListAndTheEarlierChoiceSilently)
{
    FuzzyComboBox combo;
    combo.setStringList({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    combo.setCurrentIndex(2);
    QSignalSpy changed(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));

    // As the settings dialog drives it on every change of its search text.
    auto search = [&](const QString& text) {
        const int index = combo.currentIndex();
        combo.blockSignals(true);
        combo.setFilterFixedString(text);
        combo.checkFilterResult(index);
        combo.blockSignals(false);
    };
    search(QStringLiteral("et"));
    EXPECT_EQ(shown(combo), QStringList{QStringLiteral("beta")});
    search(QStringLiteral("zzz"));
    EXPECT_EQ(shown(combo).size(), 3);
    // The remembered index is a row of the filtered list ("beta" was row 0), taken in the full one.
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(changed.count(), 0);

    combo.setCurrentIndex(2);
    changed.clear();
    search(QStringLiteral("nothing"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("gamma"));
    EXPECT_EQ(changed.count(), 0);
}

} // namespace

namespace {

TEST(UiFont, ApplianceFontNameFindsTheInstalledFace)
{
    const QFont font = uiFont(40);
    EXPECT_EQ(font.pixelSize(), 40);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("WenQuanYi Micro Hei"));
}

} // namespace
