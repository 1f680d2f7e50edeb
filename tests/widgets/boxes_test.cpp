// The message and choice boxes: modal answers, texts, geometry and their painted face.
#include "toolkitfixture.h"

#include "core/judgementrows.h"
#include "core/leds.h"
#include "params/wizardpara.h"
#include "platform/sys/ioctlaccess.h"
#include "support/modalanswer.h"
#include "support/screensize.h"
#include "support/screenstates.h"
#include "support/testsupport.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/lostcamerawarnbox.h"
#include "widgets/modifytimewidget.h"
#include "widgets/passwordbox.h"
#include "widgets/warnbox.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <functional>
#include <memory>

using namespace toolkittest;

namespace {

using Boxes = ToolkitTest;

TEST_F(Boxes, MessageBoxReturnsOneAfterConfirmAndShowsItsText)
{
    WarnBox box(win.get());
    box.setText(QStringLiteral("Camera parameter file error!"));
    mmtest::ModalAnswer answer;
    EXPECT_EQ(box.exec(), 1);
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_EQ(answer.text(), QStringLiteral("Camera parameter file error!"));
    EXPECT_FALSE(box.isVisible());
    // The same box runs again with its next text.
    box.setText(QStringLiteral("second"));
    mmtest::ModalAnswer again;
    EXPECT_EQ(box.exec(), 1);
    EXPECT_EQ(again.text(), QStringLiteral("second"));
}

TEST_F(Boxes, ChoiceBoxReturnsOneForYesAndZeroForNo)
{
    const struct {
        int answer;
        int result;
    } cases[] = {{1, 1}, {0, 0}};
    for (const auto& c : cases) {
        ChooseBox box(win.get(), 750, 370);
        box.setText(QStringLiteral("Save?"));
        mmtest::ModalAnswer answer(c.answer);
        EXPECT_EQ(box.exec(), c.result);
        EXPECT_EQ(answer.text(), QStringLiteral("Save?"));
        EXPECT_EQ(answer.classNames(), QStringList{QStringLiteral("ChooseBox")});
    }
}

TEST_F(Boxes, ChoiceBoxButtonsKeepTheirOffsetsFromTheCentre)
{
    const QSize sizes[] = {{750, 370}, {1000, 600}, {1920, 1080}, {600, 300}};
    for (const QSize& s : sizes) {
        ChooseBox box(win.get(), s.width(), s.height());
        const int cx = s.width() / 2, cy = s.height() / 2;
        EXPECT_EQ(box.geometry(), QRect(gShowW / 2 - cx, gShowH / 2 - cy, s.width(), s.height()));
        EXPECT_EQ(box.yesButton->geometry(), QRect(cx - 270, cy + 50, 220, 100)) << s.width();
        EXPECT_EQ(box.yesButton->geometry().right(), cx - 51);
        EXPECT_EQ(box.noButton->geometry().left(), cx + 50);
        EXPECT_EQ(box.yesButton->text(), QStringLiteral("YES"));
        EXPECT_EQ(box.noButton->text(), QStringLiteral("NO"));
    }
}

// The shared message box is built before the language is known: every button of the shared boxes
// and of the boxes built on them speaks the language of the moment it is shown.
TEST_F(Boxes, ButtonsSpeakTheLanguageOfTheMomentTheBoxIsShown)
{
    const int savedLan = gLan;
    gLan = 0;
    WarnBox message(win.get());
    ChooseBox question(win.get(), 750, 370);
    LostCameraWarnBox lost(win.get());
    ModifyTimeWidget clock(win.get());
    for (int lan = 1; lan < 4; ++lan) {
        gLan = lan;
        const struct {
            QDialog* box;
            QList<QPair<ColorButton*, int>> buttons;  // button, text row
        } boxes[] = {
            {&message, {{message.confirmButton, 121}}},
            {&question, {{question.yesButton, 122}, {question.noButton, 123}}},
            {&lost, {{lost.confirmButton, 209}}},
            {&clock, {{clock.yesButton, 121}, {clock.noButton, 124}}},
        };
        for (const auto& b : boxes) {
            b.box->show();
            for (const auto& [button, row] : b.buttons)
                EXPECT_EQ(button->text(), gaLanStr[row][lan]) << b.box->metaObject()->className() << " " << lan;
            b.box->hide();
        }
    }
    gLan = savedLan;
}

TEST_F(Boxes, MessageBoxIsCentredWithItsConfirmButtonNearTheBottom)
{
    WarnBox box(win.get());
    box.show();
    EXPECT_EQ(box.geometry(), QRect(960 - 375, 540 - 185, 750, 370));
    const QRect button = box.confirmButton->geometry();
    EXPECT_EQ(button.size(), QSize(220, 100));
    EXPECT_EQ(button.left() + button.width() / 2, 375);
    EXPECT_GT(button.top(), 370 / 2);
    EXPECT_LT(button.bottom(), 370 - 20);
    EXPECT_EQ(box.confirmButton->text(), QStringLiteral("Confirm"));
    box.hide();
}

// The boxes' message red (255, 90, 90), light enough for the dark background.
bool isRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 120 && qBlue(c) < 120 && qRed(c) - qGreen(c) > 100;
}

// Columns of the image where red text pixels lie within rows top..bottom.
QPair<int, int> redColumns(const QImage& img, int top, int bottom)
{
    int left = img.width(), right = -1;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (isRed(img.pixel(x, y))) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return {left, right};
}

int lowestRedRow(const QImage& img)
{
    for (int y = img.height() - 1; y >= 0; --y)
        for (int x = 0; x < img.width(); ++x)
            if (isRed(img.pixel(x, y)))
                return y;
    return -1;
}

// Bands of rows that hold red pixels: one per line of text.
int redLines(const QImage& img)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < img.height(); ++y) {
        bool red = false;
        for (int x = 10; x < img.width() - 10 && !red; ++x)
            red = isRed(img.pixel(x, y));
        lines += red && !inLine ? 1 : 0;
        inLine = red;
    }
    return lines;
}

TEST_F(Boxes, MessageIsPaintedRedInsideAWhiteFrameWithoutWrapping)
{
    WarnBox box(win.get());
    // Two lines: a short one and one far wider than the screen: the box widens to the screen
    // less a margin, and the line is drawn smaller until it fits between the sides of the frame,
    // never wrapped and never cut.
    box.setText(QStringLiteral("OK\n") + QString(60, QLatin1Char('W')));
    box.show();
    const QImage img = box.grab().toImage();
    ASSERT_EQ(img.size(), QSize(1920 - 20, 370));
    const int w = img.width();
    for (const QPoint p : {QPoint(1, 1), QPoint(1, 200), QPoint(w - 10, 1), QPoint(w / 2, 368)})
        EXPECT_EQ(img.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
    const int confirmTop = box.confirmButton->geometry().top();
    const auto cols = redColumns(img, 5, confirmTop - 1);
    EXPECT_GE(cols.first, 8);      // clear of the frame on both sides
    EXPECT_LE(cols.second, w - 9);
    EXPECT_GT(cols.second - cols.first, w - 100);  // the long line still spans the box: smaller, not cut
    EXPECT_EQ(redLines(img), 2);
    EXPECT_LT(lowestRedRow(img), confirmTop);
    const QVector<BoxedText> texts = box.paintedTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_LT(texts[0].font.pixelSize(), 40);
    box.setText(QStringLiteral("OK"));
    EXPECT_EQ(box.size(), QSize(750, 370));  // a text that fits keeps the box's size
    EXPECT_EQ(box.paintedTexts()[0].font.pixelSize(), 40);  // and the full size
    box.hide();
}

// The list of detections not judged is shown without waiting, and the cycle latches NG meanwhile:
// the editor's column then opens at the screen's edge. The box moves beside it, so that none of
// the column's buttons lies over it and takes its taps (a tap on the box's right third reached
// "Don't Detect" at 1024 x 768), and its lines stand whole above Confirm, each on its own line
// (Japanese broke inside a word and touched Confirm).
TEST_F(Boxes, AMessageShownBeforeTheEditorColumnOpensMovesBesideItWhole)
{
    const int savedLan = gLan;
    for (QSize screen : {QSize(1920, 1080), QSize(1024, 768)})
        for (int lan : {0, 1, 2, 3})
            for (bool left : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 language %2 column %3").arg(screen.width()).arg(lan).arg(left ? "left" : "right").toStdString());
                gLan = lan;
                mmtest::ScopedScreenSize size(screen.width(), screen.height());
                win->resize(screen);
                QWidget column(win.get());
                column.setGeometry(left ? 0 : screen.width() - 250, 0, 240, screen.height());
                column.hide();
                WarnBox::column = &column;
                const QString line = gaLanStr[judgementrows::kRowNotJudged][lan].arg(1).arg(gaLanStr[263][lan],
                                                                                         gaLanStr[judgementrows::kRowNoNewPicture][lan].arg(1));
                const QString line2 = gaLanStr[judgementrows::kRowNotJudged][lan].arg(2).arg(gaLanStr[264][lan],
                                                                                          gaLanStr[judgementrows::kRowTemplateUnreadable][lan].arg(3).arg(QStringLiteral("cammer21/template3.bmp")));
                WarnBox box(nullptr);
                box.setParent(win.get());  // inside the main window, as the shared box is
                box.setText(gaLanStr[judgementrows::kRowNotJudgedAtStart][lan] + QStringLiteral("\r\n") + line + QStringLiteral("\r\n") + line2);
                box.show();
                column.show();  // the latch opens the column over the views and raises it
                column.raise();
                box.place();    // as the column does for a shown box
                EXPECT_FALSE(box.geometry().intersects(column.geometry())) << box.geometry().x() << " " << box.geometry().width();
                EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(box.geometry()));
                for (double third : {1 / 6.0, 0.5, 5 / 6.0}) {
                    const QPoint tap(box.x() + int(box.width() * third), box.y() + box.height() / 3);
                    QWidget* under = win->childAt(tap);
                    EXPECT_TRUE(under == &box || box.isAncestorOf(under))
                        << third << " " << (under ? under->metaObject()->className() : "nothing");
                }
                const BoxedText t = box.paintedTexts().first();
                EXPECT_TRUE(boxedTextFits(t));
                EXPECT_FALSE(t.wrapped);
                EXPECT_GE(t.font.pixelSize(), WarnBox::kMinLineSize);
                EXPECT_LT(t.box.bottom(), box.confirmButton->geometry().top());
                box.hide();
                WarnBox::column = nullptr;
            }
    gLan = savedLan;
    win->resize(1920, 1080);
}

TEST_F(Boxes, QuestionIsPaintedJustAboveTheButtons)
{
    ChooseBox box(win.get(), 750, 370);
    box.setText(QStringLiteral("Q"));
    box.show();
    const QImage img = box.grab().toImage();
    const int bottom = lowestRedRow(img);
    EXPECT_LE(bottom, 370 / 2 - 51);
    EXPECT_GE(bottom, 370 / 2 - 51 - 15);  // sits on the bottom of its band
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 255, 255));
    box.hide();
}

// The e2e cases find a box on the real appliance's screenshots by its frame and buttons, wherever
// it stands and at whatever size it has, and tap the buttons where they are: the boxes as they
// paint themselves, put on a screen with a white picture right beside them (the editor's image),
// are found where they are; a screen without a box, a white frame without buttons or a white
// area are no box.
TEST_F(Boxes, TheTestsSeeABoxWhereItStandsAndNoneWhereNoneIs)
{
    QWidget column(win.get());
    column.setGeometry(1920 - 250, 0, 240, 1080);
    WarnBox::column = &column;
    const auto screenWith = [](QWidget* box) {
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(qRgb(128, 128, 128));
        QPainter p(&screen);
        p.fillRect(QRect(480, 270, 960, 540), Qt::white);  // a white picture the box stands on
        if (box)
            p.drawImage(box->geometry().topLeft(), box->grab().toImage());
        return screen;
    };
    // Within the frame's own width: where white lies right outside it, its outer edge is not seen.
    const auto near = [](const QRect& found, const QRect& real) {
        return std::abs(found.left() - real.left()) <= 6 && std::abs(found.top() - real.top()) <= 6
            && std::abs(found.right() - real.right()) <= 6 && std::abs(found.bottom() - real.bottom()) <= 6;
    };
    for (bool columnShown : {false, true}) {
        SCOPED_TRACE(columnShown ? "beside the column" : "in the middle");
        column.setVisible(columnShown);
        WarnBox box(win.get());
        box.setText(gaLanStr[judgementrows::kRowNotJudgedAtStart][1] + QStringLiteral("\r\n") +
                    gaLanStr[judgementrows::kRowNotJudged][1].arg(1).arg(gaLanStr[263][1], gaLanStr[judgementrows::kRowNoNewPicture][1].arg(1)));
        box.show();
        ASSERT_GT(box.width(), 750);
        const QImage screen = screenWith(&box);
        const mmtest::BoxOnScreen found = mmtest::boxOnScreen(screen);
        EXPECT_TRUE(near(found.frame, box.geometry())) << found.frame.x() << "," << found.frame.y() << " " << found.frame.width() << "x"
                                                      << found.frame.height() << " of " << box.x() << "," << box.y() << " " << box.width();
        EXPECT_TRUE(mmtest::messageShown(screen));
        EXPECT_FALSE(mmtest::questionShown(screen));
        EXPECT_TRUE(box.confirmButton->geometry().translated(box.pos()).contains(mmtest::boxButton(screen, 0)));
        EXPECT_EQ(mmtest::boxButton(screen, 1), QPoint(-1, -1));
        box.hide();
    }
    WarnBox::column = nullptr;

    ChooseBox question(win.get(), 750, 370);
    question.setText(QStringLiteral("Save?"));
    question.show();
    const QImage asked = screenWith(&question);
    EXPECT_TRUE(mmtest::questionShown(asked));
    EXPECT_FALSE(mmtest::messageShown(asked));
    EXPECT_TRUE(question.yesButton->geometry().translated(question.pos()).contains(mmtest::boxButton(asked, 0)));
    EXPECT_TRUE(question.noButton->geometry().translated(question.pos()).contains(mmtest::boxButton(asked, 1)));
    question.hide();

    // No box: the white picture alone; a white frame with nothing in it; a frame filled white.
    QImage empty = screenWith(nullptr), frameOnly = empty, filled = empty;
    {
        QPainter p(&frameOnly);
        p.fillRect(QRect(200, 100, 900, 500), QColor(40, 50, 80));
        paintBoxFrame(p, QRect(0, 0, 900, 500));  // drawn at the painter's origin
    }
    {
        QPainter p(&filled);
        p.fillRect(QRect(100, 100, 900, 500), Qt::white);
    }
    for (const QImage& s : {empty, frameOnly, filled}) {
        EXPECT_FALSE(mmtest::messageShown(s));
        EXPECT_FALSE(mmtest::questionShown(s));
        EXPECT_EQ(mmtest::boxButton(s, 0), QPoint(-1, -1));
    }
    EXPECT_FALSE(mmtest::boxOnScreen(empty).frame.isValid());
}

} // namespace

namespace {

class Backlight : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        gpWPara = new WizardPara;
        gfLED = 7;
        setIoctlHook([this](int fd, unsigned long request, void*) {
            requests.push_back({fd, request});
            return 0;
        });
    }
    void TearDown() override
    {
        setIoctlHook(IoctlHook());
        gfLED = -1;
        delete gpWPara;
        gpWPara = nullptr;
        ToolkitTest::TearDown();
    }
    QVector<QPair<int, unsigned long>> requests;
};

TEST_F(Backlight, MessageWakesADarkScreenAndKeepsItLitForTheScreenOffTime)
{
    const struct {
        int screenOffTime;
        bool timerRestarted;
    } cases[] = {{30, true}, {0, false}};
    for (const auto& c : cases) {
        requests.clear();
        win->backlightOff = 1;
        win->backlightTimer->stop();
        gpWPara->screenOffTime = c.screenOffTime;
        WarnBox box(win.get());
        box.show();
        EXPECT_EQ(requests, (QVector<QPair<int, unsigned long>>{{7, kLedBacklightOn}}));
        EXPECT_EQ(win->backlightOff, 0);
        EXPECT_EQ(win->backlightTimer->isActive(), c.timerRestarted) << c.screenOffTime;
        if (c.timerRestarted) {
            EXPECT_EQ(win->backlightTimer->interval(), 30000);
        }
        box.hide();
    }
}

TEST_F(Backlight, LitScreenAndQuestionsLeaveTheBacklightAlone)
{
    gpWPara->screenOffTime = 30;
    win->backlightOff = 0;
    WarnBox box(win.get());
    box.show();
    box.hide();
    win->backlightOff = 1;
    ChooseBox question(win.get(), 750, 370);
    question.show();
    question.hide();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(win->backlightTimer->isActive());
    EXPECT_EQ(win->backlightOff, 1);
}

TEST_F(Backlight, ScreenGoesDarkWhenTheTimerRunsOut)
{
    gpWPara->screenOffTime = 30;
    win->backlightOff = 1;
    WarnBox box(win.get());
    box.show();
    ASSERT_TRUE(win->backlightTimer->isActive());
    win->backlightTimer->setInterval(10);  // instead of waiting the 30 s
    win->backlightTimer->start();
    EXPECT_TRUE(mmtest::waitUntil([&] { return win->backlightOff == 1; }, 2000));
    EXPECT_EQ(requests.last().second, kLedBacklightOff);
    box.hide();
}

// A box over the main window stands over a camera view. With the program's background, a picture
// without transparency, a box paints every pixel it covers: its opening paints nothing of the view
// under it, and a frame of the view under it paints nothing of the box. With a background that
// lets the view show through, both are painted, as they must be.
TEST_F(Boxes, OverAnOpaqueBackgroundABoxAndTheViewUnderItPaintNothingForEachOther)
{
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"message", [](QWidget* parent) {
             auto* box = new WarnBox(parent);
             box->setText(QStringLiteral("Exported"));
             return box;
         }},
        {"question", [](QWidget* parent) {
             auto* box = new ChooseBox(parent);
             box->setText(QStringLiteral("Export?"));
             return box;
         }},
        {"password", [](QWidget* parent) { return new PasswordBox(parent); }},
    };
    auto* view = new PictureStandIn(win.get());
    view->setGeometry(win->rect());
    view->show();
    PaintRecorder picture(view);
    QPixmap* const saved = gpPixmapBG;
    QPixmap opaque(64, 36);
    opaque.fill(QColor(20, 40, 60));
    QPixmap seeThrough(64, 36);
    seeThrough.fill(QColor(20, 40, 60, 128));
    ASSERT_FALSE(opaque.hasAlphaChannel());
    ASSERT_TRUE(seeThrough.hasAlphaChannel());
    for (const Case& c : cases) {
        for (QPixmap* background : {&opaque, &seeThrough}) {
            const bool shows = background == &seeThrough;
            SCOPED_TRACE(std::string(c.name) + (shows ? ", background shows the view" : ", opaque background"));
            gpPixmapBG = background;
            view->raise();
            std::unique_ptr<QWidget> box(c.make(win.get()));
            PaintRecorder face(box.get());
            QCoreApplication::processEvents();
            picture.reset();
            box->show();
            box->raise();
            QTRY_VERIFY(face.paints > 0);
            ASSERT_FALSE(box->isWindow());
            ASSERT_TRUE(view->geometry().contains(box->geometry()));
            EXPECT_EQ(picture.painted.intersects(box->geometry()), shows) << "the view under the box as it opens";

            face.reset();
            for (int frame = 0; frame < 5; ++frame) {
                view->update();
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(face.paints, shows ? 5 : 0) << "the box over 5 frames";
            box->hide();
        }
    }
    gpPixmapBG = saved;
}

} // namespace
