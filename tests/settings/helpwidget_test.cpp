// The help viewer on pages drawn here with QImage: each page is filled with a colour of its own,
// so the painted viewer tells which page it shows.
#include "settings/helpwidget.h"

#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "support/screensize.h"
#include "support/testsupport.h"
#include "support/touch.h"
#include "widgets/colorbutton.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The colour of page i of a folder; the folder's tag keeps ./help/, ./help-en/, ./help-tw/ and
// ./help-ja/ apart.
QRgb pageColour(int i, int tag)
{
    return qRgb(i * 4, 40 + tag * 60, 200 - i);
}

// Writes n pages "page00.png", "page01.png", ... into folder.
void writePages(const QString& folder, int n, int tag = 0)
{
    QDir().mkpath(folder);
    for (int i = 0; i < n; ++i) {
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(pageColour(i, tag));
        ASSERT_TRUE(img.save(QStringLiteral("%1/page%2.png").arg(folder).arg(i, 2, 10, QLatin1Char('0'))));
    }
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        savedLan = gLan;
        savedHelp = gHelpC;
        gLan = 0;
        gHelpC = 0;
    }
    void TearDown() override
    {
        gLan = savedLan;
        gHelpC = savedHelp;
    }
    std::unique_ptr<HelpWidget> build()
    {
        auto w = std::make_unique<HelpWidget>(nullptr);
        return w;
    }
    // The colour the viewer paints at a point left of the button band.
    static QRgb shown(HelpWidget& w, QPoint at = QPoint(100, 500))
    {
        return w.grab().toImage().pixel(at);
    }
    mmtest::ScopedScreenSize screen{1920, 1080};
    int savedLan = 0, savedHelp = 0;
};

TEST_F(HelpTest, FullScreenWithFourButtonsAtTheTop)
{
    gLan = 1;
    auto w = build();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 1920, 1080));
    struct Want {
        ColorButton* b;
        int x;
        const char* text;
    };
    for (const Want& want : {Want{w->alarmButton, 1300, "Alarm"}, Want{w->lastButton, 1455, "pre step"},
                             Want{w->nextButton, 1610, "next step"}, Want{w->returnButton, 1765, "Return"}}) {
        EXPECT_EQ(want.b->geometry(), QRect(want.x, 5, 150, 60)) << want.text;
        EXPECT_EQ(want.b->text(), QLatin1String(want.text));
    }
}

TEST_F(HelpTest, TenPagesWrapBothWaysAndTheBandIsGrey)
{
    writePages(QStringLiteral("help"), 10);
    auto w = build();
    ASSERT_EQ(w->pageCount(), 10);
    EXPECT_EQ(shown(*w), pageColour(0, 0));
    // The grey band behind the buttons starts at x 1290 and is 70 pixels high.
    EXPECT_EQ(shown(*w, QPoint(1292, 30)), QColor(Qt::gray).rgb());
    EXPECT_EQ(shown(*w, QPoint(1288, 30)), pageColour(0, 0));
    EXPECT_EQ(shown(*w, QPoint(1292, 71)), pageColour(0, 0));

    w->SlotLast();
    EXPECT_EQ(gHelpC, 9);
    EXPECT_EQ(shown(*w), pageColour(9, 0));
    w->SlotNext();
    EXPECT_EQ(gHelpC, 0);
    EXPECT_EQ(shown(*w), pageColour(0, 0));
    for (int i = 1; i <= 3; ++i)
        w->nextButton->click();
    EXPECT_EQ(shown(*w), pageColour(3, 0));
    w->lastButton->click();
    EXPECT_EQ(shown(*w), pageColour(2, 0));
}

// On the 1024 x 768 screen the four buttons stand in the band at the screen's right edge and are
// reached by touch, and a 1920 x 1080 page is shown whole, made smaller below the band: its
// bottom right corner (white here) is on the screen.
TEST_F(HelpTest, OnTheSmallScreenTheButtonsAreReachedAndAPageIsShownWhole)
{
    mmtest::ScopedScreenSize small(1024, 768);
    writePages(QStringLiteral("help"), 3);
    for (int i = 0; i < 3; ++i) {
        const QString path = QStringLiteral("help/page%1.png").arg(i, 2, 10, QLatin1Char('0'));
        QImage img(path);
        QPainter(&img).fillRect(QRect(1820, 980, 100, 100), Qt::white);
        ASSERT_TRUE(img.save(path));
    }
    auto w = build();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 1024, 768));
    w->show();
    for (ColorButton* b : {w->alarmButton, w->lastButton, w->nextButton, w->returnButton})
        EXPECT_FALSE(mmtest::touchPoint(b).isNull()) << b->text().toStdString();
    EXPECT_EQ(shown(*w, QPoint(1020, 30)), QColor(Qt::gray).rgb()) << "the band at the right edge";
    // The page 1024 x 576 below the band (y 70 to 645): its white corner from (970, 592).
    EXPECT_EQ(shown(*w, QPoint(1000, 620)), qRgb(255, 255, 255));
    EXPECT_EQ(shown(*w, QPoint(900, 400)), pageColour(0, 0));
    ASSERT_TRUE(mmtest::tap(w->nextButton));
    EXPECT_EQ(gHelpC, 1);
    EXPECT_EQ(shown(*w, QPoint(900, 400)), pageColour(1, 0));
    ASSERT_TRUE(mmtest::tap(w->returnButton));
    EXPECT_TRUE(w->isHidden());
}

TEST_F(HelpTest, PagesInNameOrderAtMostFifty)
{
    writePages(QStringLiteral("help"), 60);
    // Not pictures of the viewer: another extension, a file that does not decode.
    mmtest::writeFile(QStringLiteral("help/notes.txt"), "text");
    mmtest::writeFile(QStringLiteral("help/page00a.png"), "not a picture");
    auto w = build();
    EXPECT_EQ(w->pageCount(), 50);
    gHelpC = 49;
    EXPECT_EQ(shown(*w), pageColour(49, 0));
    w->SlotNext();
    EXPECT_EQ(gHelpC, 0);
    w->SlotLast();
    EXPECT_EQ(gHelpC, 49);
    EXPECT_EQ(shown(*w), pageColour(49, 0));
}

// A start builds the viewer and mostly never shows it: no page is decoded until it is painted,
// and a page painted once is not decoded again. A page whose picture no longer decodes (cut
// short after its head) keeps its place and is painted black; the pages around it are shown.
TEST_F(HelpTest, APageIsDecodedWhenItIsFirstPaintedAndOneThatNoLongerDecodesIsBlack)
{
    writePages(QStringLiteral("help"), 4);
    QFile cut(QStringLiteral("help/page01.png"));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(200));  // the head is whole, the picture's data is not
    cut.close();
    auto w = build();
    ASSERT_EQ(w->pageCount(), 4);
    EXPECT_EQ(w->decodedPages(), 0);
    EXPECT_EQ(shown(*w), pageColour(0, 0));
    EXPECT_EQ(w->decodedPages(), 1);
    w->SlotNext();
    EXPECT_EQ(shown(*w), qRgb(0, 0, 0));
    EXPECT_EQ(shown(*w, QPoint(1292, 30)), QColor(Qt::gray).rgb());
    w->SlotNext();
    EXPECT_EQ(shown(*w), pageColour(2, 0));
    EXPECT_EQ(w->decodedPages(), 2);
    // Page 2's file gone: the page painted once stays as it was decoded.
    ASSERT_TRUE(QFile::remove(QStringLiteral("help/page02.png")));
    EXPECT_EQ(shown(*w), pageColour(2, 0));
    w->SlotLast();
    w->SlotLast();
    EXPECT_EQ(shown(*w), pageColour(0, 0));
    EXPECT_EQ(w->decodedPages(), 2);
}

// Simplified Chinese reads ./help/; the other languages read ./help-en/ where they have no pages
// of their own.
TEST_F(HelpTest, OnlySimplifiedChineseReadsTheHelpFolder)
{
    writePages(QStringLiteral("help"), 2, 0);
    writePages(QStringLiteral("help-en"), 3, 1);
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        auto w = build();
        const int tag = lan == 0 ? 0 : 1;
        EXPECT_EQ(w->pageCount(), lan == 0 ? 2 : 3) << "language " << lan;
        EXPECT_EQ(shown(*w), pageColour(0, tag)) << "language " << lan;
    }
}

// Traditional Chinese and Japanese read pages of their own where the program folder has them
// (their buttons are named as those screens name them); English keeps its pages.
TEST_F(HelpTest, TraditionalChineseAndJapaneseReadTheirOwnPages)
{
    writePages(QStringLiteral("help"), 2, 0);
    writePages(QStringLiteral("help-en"), 3, 1);
    writePages(QStringLiteral("help-tw"), 4, 2);
    writePages(QStringLiteral("help-ja"), 5, 3);
    const struct {
        int lan, pages, tag;
    } cases[] = {{0, 2, 0}, {1, 3, 1}, {2, 4, 2}, {3, 5, 3}};
    for (const auto& c : cases) {
        gLan = c.lan;
        auto w = build();
        EXPECT_EQ(w->pageCount(), c.pages) << "language " << c.lan;
        EXPECT_EQ(shown(*w), pageColour(0, c.tag)) << "language " << c.lan;
    }
}

TEST_F(HelpTest, AlarmShowsPageSixFromAnyPage)
{
    writePages(QStringLiteral("help"), 10);
    auto w = build();
    for (int from = 0; from < 10; ++from) {
        gHelpC = from;
        w->alarmButton->click();
        EXPECT_EQ(gHelpC, 6) << "from page " << from;
        EXPECT_EQ(shown(*w), pageColour(6, 0)) << "from page " << from;
    }
}

TEST_F(HelpTest, ReturnHidesAndTheNextShowingKeepsThePage)
{
    writePages(QStringLiteral("help"), 10);
    auto w = build();
    w->show();
    w->SlotNext();
    w->SlotNext();
    w->returnButton->click();
    EXPECT_TRUE(w->isHidden());
    w->show();
    EXPECT_EQ(gHelpC, 2);
    EXPECT_EQ(shown(*w), pageColour(2, 0));
}

// With no page the viewer paints an empty page and the buttons do nothing; with three pages the
// alarm page and a page index set beyond them show the last page.
TEST_F(HelpTest, FewPagesKeepTheIndexWithinThem)
{
    {
        auto w = build();
        ASSERT_EQ(w->pageCount(), 0);
        gHelpC = 4;
        w->SlotNext();
        w->SlotLast();
        w->SlotAlarm();
        EXPECT_EQ(gHelpC, 4);
        EXPECT_EQ(shown(*w), qRgb(0, 0, 0));
        EXPECT_EQ(shown(*w, QPoint(1292, 30)), QColor(Qt::gray).rgb());
    }
    writePages(QStringLiteral("help"), 3);
    auto w = build();
    ASSERT_EQ(w->pageCount(), 3);
    w->SlotAlarm();
    EXPECT_EQ(gHelpC, 2);
    EXPECT_EQ(shown(*w), pageColour(2, 0));

    // The ROI editor's alarm help sets page 6 and shows the viewer.
    RiZuDovezo win;
    RiZuDovezo* savedWin = gpWin;
    gpWin = &win;
    win.helpWidget = w.get();
    gHelpC = 0;
    DrawROIWidget editor(&win);
    editor.SlotHelp();
    gpWin = savedWin;
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(gHelpC, 2);
    EXPECT_EQ(shown(*w), pageColour(2, 0));
    w->SlotNext();
    EXPECT_EQ(gHelpC, 0);
}

}  // namespace
