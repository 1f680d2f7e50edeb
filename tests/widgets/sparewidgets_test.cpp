// The spare composite widgets: status icon, scrollable message box, button chooser, editable
// combo box, check-box combo, progress dialog, plain progress splash and keyboard address editor.
#include "core/uitext.h"
#include "widgets/ccomp_widgets.h"
#include "widgets/ipaddressedite.h"
#include "widgets/splashframeinit.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Queues the action to run once the dialog's own loop has started, then blocks in exec and returns
// the dialog's result. If the action does not end the dialog, the second timer does so after five
// seconds with -99, so a test fails instead of hanging. Both timers have the dialog as context, so
// they are dropped if it is destroyed first.
int execWith(QDialog& dialog, std::function<void()> action)
{
    QTimer::singleShot(0, &dialog, std::move(action));
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-99); });
    return dialog.exec();
}

QPixmap filled(QColor c)
{
    QPixmap pm(35, 35);
    pm.fill(c);
    return pm;
}

qint64 shownPixmapKey(const QLabel& label)
{
    // Copies of a pixmap share its cache key, so equal keys mean the label shows that very
    // picture, with no need to compare pixels.
    return label.pixmap(Qt::ReturnByValue).cacheKey();
}

TEST(StatusIcon, ShowsThePictureOfItsStatusAndKeepsItForAnUnknownOne)
{
    CComp_LabStatus icon;
    EXPECT_EQ(icon.status, CComp_LabStatus::STATUS_WAIT);
    EXPECT_EQ(icon.movie(), icon.busyMovie);
    // The pictures behind the resource paths are there: a turning animation and two badges.
    EXPECT_TRUE(icon.busyMovie->isValid());
    EXPECT_EQ(icon.busyMovie->state(), QMovie::Running);
    // A separate reader walks through the frames, which leaves the running animation alone. The
    // loop ends at the null image that read returns after the last frame.
    QImageReader frames(QStringLiteral(":/wait.gif"));
    QVector<QImage> seen;
    for (QImage frame = frames.read(); !frame.isNull(); frame = frames.read())
        seen << frame;
    // Must stop the test on failure, since frames 0 and 6 are indexed below. Frame 6 is half way
    // round the twelve.
    ASSERT_EQ(seen.size(), 12);
    EXPECT_EQ(seen[0].size(), QSize(35, 35));
    EXPECT_EQ(qAlpha(seen[0].pixel(17, 17)), 0);  // see-through centre
    EXPECT_NE(seen[0], seen[6]);                  // it turns
    EXPECT_FALSE(icon.rightPixmap.isNull());
    EXPECT_FALSE(icon.errorPixmap.isNull());
    EXPECT_NE(icon.rightPixmap.toImage(), icon.errorPixmap.toImage());
    // The pictures are replaced through the members, so setStatus has to read them at each call
    // for the keys below to match.
    icon.rightPixmap = filled(Qt::green);
    icon.errorPixmap = filled(Qt::red);

    icon.setStatus(CComp_LabStatus::STATUS_RIGHT);
    EXPECT_EQ(shownPixmapKey(icon), icon.rightPixmap.cacheKey());
    // A label shows either a movie or a pixmap, so setting the badge detaches the animation. It
    // must also stop running, not turn on unseen.
    EXPECT_EQ(icon.movie(), nullptr);
    EXPECT_NE(icon.busyMovie->state(), QMovie::Running);

    // The number is stored even though no picture belongs to it, and the label keeps the badge it
    // had.
    icon.setStatus(3);
    EXPECT_EQ(icon.status, 3);
    EXPECT_EQ(shownPixmapKey(icon), icon.rightPixmap.cacheKey());

    icon.setStatus(CComp_LabStatus::STATUS_ERROR);
    EXPECT_EQ(shownPixmapKey(icon), icon.errorPixmap.cacheKey());
    // Hidden first, so that the visible icon below can only come from setStatus itself.
    icon.hide();
    icon.setStatus(CComp_LabStatus::STATUS_WAIT);
    EXPECT_EQ(icon.movie(), icon.busyMovie);
    EXPECT_TRUE(icon.isVisible());
    EXPECT_EQ(icon.size(), QSize(35, 35));
}

// The box's captions come from the text table: filled here, whichever case ran before.
class ScrollableMessageBox : public ::testing::Test {
protected:
    void SetUp() override { fillLanguageTable(); }
};

TEST_F(ScrollableMessageBox, CloseCrossCancelAndOkEndExecWithMinusOneZeroAndOne)
{
    // None of the expected results equals the -99 of execWith, so a button that is not found or
    // does not close the box fails its row.
    const struct {
        const char* button;
        int result;
    } cases[] = {{"", -1}, {"取消", 0}, {"确定", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        CComp_SimpMsgBox box(QStringLiteral("A long message\n").repeated(40));
        const int result = execWith(box, [&] {
            for (QPushButton* b : box.findChildren<QPushButton*>()) {
                if (b->text() == QString::fromUtf8(c.button)) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    // The click has ended the dialog, so the search stops at the first match.
                    return;
                }
            }
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(ScrollableMessageBox, LongTextScrollsInsteadOfGrowingTheBox)
{
    CComp_SimpMsgBox box(QStringLiteral("line\n").repeated(200));
    box.show();
    QCoreApplication::processEvents();
    // 200 lines would need far more than 860 pixels. The box stops there and the rest is reached
    // by the scroll bar, whose maximum above 0 shows that text really lies outside the view.
    EXPECT_LE(box.height(), 800 + 60);
    auto* area = box.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

TEST(ButtonChooser, LastAddedChoiceHasFocusAndAClickEmitsItsTextAndAccepts)
{
    CComp_MoreDialog chooser(QStringLiteral("Choose a card"));
    chooser.addBtn(QStringLiteral("eth0"));
    chooser.addBtn(QStringLiteral("wlan0"));
    QSignalSpy clicks(&chooser, &CComp_MoreDialog::sigClick);
    QString focused;
    const int result = execWith(chooser, [&] {
        // The focus is read before the click, because the click accepts the dialog and closes it.
        if (auto* b = qobject_cast<QPushButton*>(chooser.focusWidget()))
            focused = b->text();
        const auto buttons = chooser.findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (b->text() == QStringLiteral("eth0"))
                QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    EXPECT_EQ(focused, QStringLiteral("wlan0"));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("eth0"));
}

class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(600, 300);
        host.show();
        // Focus and typed keys depend on the window being active. A failed assertion here makes
        // the framework skip the test body, so no test runs without it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }
    QWidget host;
};

using EditComboBox = Host;

TEST_F(EditComboBox, FocusSelectsAllReturnIsSwallowedAndAPressEmitsClick)
{
    auto* other = new QLineEdit(&host);
    auto* combo = new CComp_EditComboBox(&host);
    combo->setGeometry(10, 60, 300, 40);
    other->show();
    combo->show();
    // The other field takes the focus first, so that giving it to the combo box is a real change.
    // The text is then deselected, so the later selection can only come from gaining the focus.
    other->setFocus();
    combo->lineEdit()->setText(QStringLiteral("192.168.1.5"));
    combo->lineEdit()->deselect();

    combo->setFocus();
    EXPECT_TRUE(mmtest::waitUntil(
        [&] { return combo->lineEdit()->selectedText() == QStringLiteral("192.168.1.5"); }, 2000));

    // Return does not commit the typed text as a new item.
    QTest::keyClick(combo, Qt::Key_Return);
    // An editable combo box in Qt normally inserts the typed text as an item on Return, so an
    // empty list shows that the key was held back.
    EXPECT_EQ(combo->count(), 0);

    QSignalSpy clicks(combo, &CComp_EditComboBox::click);
    // Five pixels from the right edge the press meets the arrow part, not the line edit. The popup
    // it may open is closed again at once.
    QTest::mousePress(combo, Qt::LeftButton, Qt::NoModifier, QPoint(combo->width() - 5, 20));
    combo->hidePopup();
    EXPECT_EQ(clicks.count(), 1);
}

TEST(CheckBoxCombo, ListsACheckBoxPerItemInItsPopup)
{
    QWidget parent;
    MulCheckbox combo(&parent);
    combo.addChkItem(QStringLiteral("OK images"), true);
    combo.addChkItem(QStringLiteral("NG images"), false);
    ASSERT_EQ(combo.count(), 2);
    // The popup has to be this very list, because the check boxes are attached to its items as
    // item widgets.
    EXPECT_EQ(combo.view(), combo.listWidget);
    const bool checked[] = {true, false};
    const char* texts[] = {"OK images", "NG images"};
    for (int i = 0; i < 2; ++i) {
        auto* box = qobject_cast<QCheckBox*>(combo.listWidget->itemWidget(combo.listWidget->item(i)));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(texts[i]));
        EXPECT_EQ(box->isChecked(), checked[i]);
        EXPECT_EQ(box->width(), 200);
    }
}

TEST(ProgressDialog, ShowsAtTheFirstStep)
{
    CComp_ProgressDialog dialog;
    EXPECT_EQ(dialog.labelText(), QStringLiteral("please wait..."));
    dialog.setValue(1);
    // Qt's progress dialog normally waits some seconds before it appears; this one has to be
    // visible at the first value.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.maximum(), 100);
}

TEST(PlainSplash, BarNeverGoesBackAndStaysWithinZeroToHundred)
{
    struct Step {
        bool plus;
        int amount;
        int bar;
    };
    // A plain step sets the bar and a plus step adds to it. 80 + 30 = 110 stops at 100, and 50 -
    // 10 = 40 would go back, so the bar stays at 50.
    const std::vector<std::vector<Step>> cases = {
        {{false, 60, 60}, {false, 40, 60}},
        {{false, 150, 100}},
        {{false, -20, 0}},
        {{false, 80, 80}, {true, 30, 100}},
        {{false, 50, 50}, {true, -10, 50}},
    };
    for (const auto& steps : cases) {
        SplashFrameInit splash;
        EXPECT_TRUE(splash.isVisible());
        for (const Step& s : steps) {
            QElapsedTimer t;
            t.start();
            if (s.plus)
                splash.flushstep_plus(s.amount);
            else
                splash.flushstep(s.amount);
            // Each call takes at least 100 ms, even one that leaves the bar where it was, so
            // callers pay that time for every step.
            EXPECT_GE(t.elapsed(), 100);
            EXPECT_EQ(splash.progressBar->value(), s.bar) << s.amount;
        }
    }
}

using AddressEditor = Host;

TEST_F(AddressEditor, SetAddressFillsFourPartsAndZerosAnythingElse)
{
    // Empty parts are dropped before counting, so "192.168..1.2" still has four. Three or five
    // parts set every field to 0. The editor is shared by the rows, so those zeros also have to
    // replace the address left by the row before.
    const struct {
        const char* text;
        QStringList fields;
    } cases[] = {
        {"192.168.1.2", {"192", "168", "1", "2"}},
        {"192.168..1.2", {"192", "168", "1", "2"}},
        {"10.0.0", {"0", "0", "0", "0"}},
        {"1.2.3.4.5", {"0", "0", "0", "0"}},
        {"", {"0", "0", "0", "0"}},
        {"300.1.1.1", {"300", "1", "1", "1"}},  // set as given, the validator only guards typing
    };
    IPAddressEdite editor(&host);
    for (const auto& c : cases) {
        editor.setAddress(QString::fromUtf8(c.text));
        QStringList fields;
        for (QLineEdit* octet : editor.octets)
            fields << octet->text();
        EXPECT_EQ(fields, c.fields) << c.text;
    }
}

TEST_F(AddressEditor, GetAddressJoinsTheFieldsOrGivesZerosWhenAllAreEmpty)
{
    // One filled field is enough to join the texts as they are, with an empty field leaving its
    // place blank. Such a result does not survive setAddress: "10..0.1" has only three parts once
    // the empty one is dropped, and would become all zeros.
    const struct {
        QStringList fields;
        const char* address;
    } cases[] = {
        {{"10", "", "0", "1"}, "10..0.1"},
        {{"", "", "", ""}, "0.0.0.0"},
        {{"", "", "", "7"}, "...7"},
    };
    IPAddressEdite editor(&host);
    QSignalSpy changes(&editor, &IPAddressEdite::sigChangeStr);
    for (const auto& c : cases) {
        // Cleared for each row, so that the last signal belongs to the texts set here. Several may
        // arrive while the fields are filled one by one; only the last carries the finished
        // address.
        changes.clear();
        for (int i = 0; i < 4; ++i)
            editor.octets[i]->setText(c.fields[i]);
        EXPECT_EQ(editor.getAddress(), QString::fromUtf8(c.address));
        ASSERT_FALSE(changes.isEmpty());
        EXPECT_EQ(changes.last().at(0).toString(), editor.getAddress());
    }
}

TEST_F(AddressEditor, TypedFullStopMovesToTheNextFieldAndTheFieldsTakeOnlyDigits)
{
    auto* editor = new IPAddressEdite(&host);
    editor->show();
    editor->octets[0]->setFocus();
    // The full stop is not entered as text, it only moves the focus on.
    QTest::keyClicks(editor->octets[0], QStringLiteral("192."));
    EXPECT_EQ(editor->octets[0]->text(), QStringLiteral("192"));
    EXPECT_TRUE(editor->octets[1]->hasFocus());
    QTest::keyClicks(editor->octets[1], QStringLiteral("1689"));  // the fourth digit does not fit
    EXPECT_EQ(editor->octets[1]->text(), QStringLiteral("168"));
    QTest::keyClick(editor->octets[1], Qt::Key_Period);
    EXPECT_TRUE(editor->octets[2]->hasFocus());
    QTest::keyClicks(editor->octets[2], QStringLiteral("1x"));  // only digits
    EXPECT_EQ(editor->octets[2]->text(), QStringLiteral("1"));
    // The fourth field is still empty, hence the closing full stop.
    EXPECT_EQ(editor->getAddress(), QStringLiteral("192.168.1."));

    editor->setReadOnly(true);
    // The third field holds one digit and the fourth none, so both have room for the 5; only the
    // read-only state keeps it out.
    for (QLineEdit* octet : editor->octets)
        QTest::keyClicks(octet, QStringLiteral("5"));
    EXPECT_EQ(editor->getAddress(), QStringLiteral("192.168.1."));
}

} // namespace
