// The address, date-time and check editors: filling and reading an IPv4 address, the keyboard dot
// jump, setting the clocks (recorded, never run) and the check box's value.
#include "support/testsupport.h"
#include "toolkitfixture.h"

#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "settings/networksettingdialog.h"
#include "widgets/checkbox.h"
#include "widgets/edit.h"
#include "widgets/editdatetime.h"
#include "widgets/editip.h"
#include "widgets/textfit.h"

#include <QHBoxLayout>
#include <QLabel>

#include <QDateTimeEdit>
#include <QSignalSpy>

using namespace toolkittest;

namespace {

// Reads the text as shown in each box, so clamped values, stray dots or leading zeros stay visible
// here even where getAddress() would report something else.
QStringList octetTexts(const EditIP& ip)
{
    QStringList t;
    for (Edit* o : ip.octets)
        t << o->text();
    return t;
}

// Needs at least four texts, since the loop indexes 0 to 3 without checking the list. Each
// setText() signals as usual, so the octet's clamp runs on these values too unless the caller
// blocks signals.
void setOctets(EditIP& ip, const QStringList& texts)
{
    for (int i = 0; i < 4; ++i)
        ip.octets[i]->setText(texts[i]);
}

// Each row starts from a fresh editor with given octets and checks both the visible boxes and the
// address. The parts go to octets by position: "10.0" over 1, 2, 3, 4 rewrites the first two and
// leaves 3 and 4 as they were.
TEST(EditIPFill, SetAddressFillsTheOctetsPartByPart)
{
    const struct {
        const char* name;
        QStringList before;
        const char* text;
        QStringList after;
        const char* address;
        int emitted;  // textchange emissions
    } cases[] = {
        {"FourParts", {"", "", "", ""}, "10.20.30.40", {"10", "20", "30", "40"}, "10.20.30.40", 8},
        {"OverRangeIsClamped", {"", "", "", ""}, "300.1.2.3", {"255", "1", "2", "3"}, "255.1.2.3", 7},
        {"TwoPartsLeaveTheRest", {"1", "2", "3", "4"}, "10.0", {"10", "0", "3", "4"}, "10.0.3.4", 2},
        {"FifthPartLandsInTheFourthOctet", {"", "", "", ""}, "1.2.3.4.5", {"1", "2", "3", "5"}, "1.2.3.5", 5},
        {"EmptyPartKeepsTheOctet", {"9", "9", "9", "9"}, "1..3", {"1", "9", "3", "9"}, "1.9.3.9", 2},
        // The octet's range clamp writes what it reads in decimal: typed leading zeros go.
        {"TypedLeadingZerosAreDropped", {"", "", "", ""}, "192.168.001.010", {"192", "168", "1", "10"}, "192.168.1.10",
         16},
    };
    for (const auto& c : cases) {
        EditIP ip(QStringLiteral("IP"), 0, nullptr);
        setOctets(ip, c.before);
        // The spy starts after the octets are preset, so the counts below cover setAddress() and
        // nothing before it.
        QSignalSpy changed(&ip, &EditIP::textchange);
        ip.setAddress(QString::fromLatin1(c.text));
        EXPECT_EQ(octetTexts(ip), c.after) << c.name;
        // The counts fit an octet being written as a growing prefix, with one more emission when
        // the clamp rewrites it. "300" shows 3, 30, 300 and then 255, which is four, and the parts
        // 1, 2 and 3 add one each, giving 7. Text that does not change emits nothing: "10" over an
        // octet holding "1" counts once.
        EXPECT_EQ(changed.count(), c.emitted) << c.name;
        // last() on an empty spy would be invalid, so the test stops here if nothing was emitted.
        ASSERT_FALSE(changed.isEmpty()) << c.name;
        EXPECT_EQ(changed.last().at(0).toString(), QString::fromLatin1(c.address)) << c.name;
        EXPECT_EQ(ip.getAddress(), QString::fromLatin1(c.address)) << c.name;
        // The stored member has to agree with the address that getAddress() builds from the
        // octets.
        EXPECT_EQ(ip.address, QString::fromLatin1(c.address)) << c.name;
    }
}

TEST(EditIPFill, UnreadableOctetsCountAsZero)
{
    EditIP ip(QStringLiteral("IP"), 0, nullptr);
    // An empty octet and one with a letter, "a1", both turn into 0 in the address, though the
    // boxes keep their own text.
    setOctets(ip, {QStringLiteral("10"), QString(), QString(), QStringLiteral("a1")});
    // An octet that shows leading zeros (set past its clamp) keeps them in the address.
    ip.octets[2]->blockSignals(true);
    // With the signals blocked the clamp does not get to see "007" and cannot shorten it to "7",
    // so this checks how getAddress() itself treats such text.
    ip.octets[2]->setText(QStringLiteral("007"));
    ip.octets[2]->blockSignals(false);
    EXPECT_EQ(ip.getAddress(), QStringLiteral("10.0.007.0"));
    setOctets(ip, {QStringLiteral("-1"), QStringLiteral("4."), QStringLiteral("1.2"), QStringLiteral(".")});
    // "-1" is clamped to 0 by the octet's range; dots typed into an octet are ignored.
    EXPECT_EQ(ip.getAddress(), QStringLiteral("0.4.12.0"));
}

using EditIPTouch = ToolkitTest;

TEST_F(EditIPTouch, KeyboardDotJumpsToTheNextOctet)
{
    EditIP* ip = new EditIP(QStringLiteral("IP"), 0, win.get());
    ip->setGeometry(100, 100, 800, 80);
    ip->show();
    ip->octets[0]->setFocus();
    QTest::keyClicks(ip->octets[0], QStringLiteral("12"));
    // Created after "12" is typed, so it counts what the dot causes and not the digits.
    QSignalSpy changed(ip, &EditIP::textchange);
    QTest::keyClick(ip->octets[0], '.');
    // The jump also fills an empty next octet with 0. The dot remains in the first box as "12.",
    // but getAddress() leaves it out.
    EXPECT_EQ(ip->octets[1]->text(), QStringLiteral("0"));
    EXPECT_TRUE(ip->octets[1]->hasFocus());
    EXPECT_EQ(ip->octets[0]->text(), QStringLiteral("12."));
    EXPECT_EQ(ip->getAddress(), QStringLiteral("12.0.0.0"));
    EXPECT_GE(changed.count(), 1);
    // The fourth octet has no successor: a dot there just stays in it.
    ip->octets[3]->setFocus();
    QTest::keyClicks(ip->octets[3], QStringLiteral("7."));
    EXPECT_TRUE(ip->octets[3]->hasFocus());
    EXPECT_EQ(ip->getAddress(), QStringLiteral("12.0.0.7"));
}

TEST_F(EditIPTouch, TouchedOctetOpensTheKeypadInTheRightHost)
{
    // Mode 0 puts the editor straight on a plain host. Mode 1 puts it one widget below the network
    // dialog, and the keypad must then open on the dialog rather than on the editor's direct
    // parent.
    for (int mode : {0, 1}) {
        QWidget* host;
        if (mode == 1) {
            // A card list is there: no network script behind the modal wait spinner.
            mmtest::writeFile(mmtest::sysRoot() + QStringLiteral("/etc/netplan/netplan_prejson.txt"), "{\"netcard_info\":[]}");
            gpNetDialog = new NetworkSettingDialog(win.get());
            // A dialog is a window of its own by default. Qt::Widget embeds it in the test window
            // like an ordinary child.
            gpNetDialog->setWindowFlags(Qt::Widget);
            host = gpNetDialog;
        } else {
            host = new QWidget(win.get());
        }
        host->setGeometry(0, 0, 1900, 1000);
        // In the network card dialog the editor sits one level further down.
        QWidget* parent = mode == 1 ? new QWidget(host) : host;
        parent->setGeometry(0, 0, 1900, 1000);
        auto* ip = new EditIP(QStringLiteral("IP"), mode, parent);
        ip->setGeometry(100, 100, 800, 80);
        host->show();
        EXPECT_EQ(ip->octets[2]->flags, mode == 1 ? 33 : 9);
        QSignalSpy changed(ip, &EditIP::textchange);

        QTest::mouseClick(ip->octets[2], Qt::LeftButton);
        ASSERT_TRUE(gpNumPad->isVisible()) << mode;
        EXPECT_EQ(gpNumPad->parentWidget(), mode == 1 ? host : parent) << mode;
        // Typing 3, 0, 0 passes the octet's range, so the box ends at 255. The three untouched
        // octets are empty and count as 0, hence 0.0.255.0.
        for (const char* key : {"3", "0", "0"})
            ASSERT_TRUE(clickKey(gpNumPad, QString::fromLatin1(key)));
        EXPECT_EQ(ip->octets[2]->text(), QStringLiteral("255")) << mode;
        EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("0.0.255.0")) << mode;
        gpNumPad->hide();
        // The keypad is a child of the host by now and would be deleted along with it, leaving
        // gpNumPad dangling for the next round. It has to be detached before the delete.
        gpNumPad->setParent(nullptr);
        delete host;
        // In mode 1 the host just deleted is the dialog itself, so the global must not keep
        // pointing at it.
        gpNetDialog = nullptr;
    }
}

TEST(EditDateTimeClock, SetsTheClocksToWhatTheFieldsShowThroughRecordedCommands)
{
    Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    EditDateTime editor(QStringLiteral("Time"));
    editor.ShowDateTime();
    EXPECT_EQ(editor.dateEdit->text(), QStringLiteral("2026-03-04"));
    EXPECT_EQ(editor.timeEdit->text(), QStringLiteral("05:06:07"));
    // Time goes on while the box is open: the clocks get the seconds shown, not the current ones.
    Clock::advanceMs(42000);
    // The clock now stands at 05:06:49, while the fields still show 05:06:07, which is the time
    // the command must carry.
    editor.setSysDateTime();

    const QList<CommandRecord> recs = CommandRunner::instance().records();
    ASSERT_EQ(recs.size(), 2);
    // The order matters: date sets the system clock, and hwclock --systohc then copies that clock
    // to the hardware. Swapped, the hardware clock would receive the old time.
    EXPECT_EQ(recs[0].program, QStringLiteral("date"));
    EXPECT_EQ(recs[0].args, (QStringList{QStringLiteral("-s"), QStringLiteral("2026-03-04 05:06:07")}));
    EXPECT_EQ(recs[1].program, QStringLiteral("hwclock"));
    EXPECT_EQ(recs[1].args, QStringList{QStringLiteral("--systohc")});
    EXPECT_EQ(*editor.dateTime, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
}

TEST(EditDateTimeClock, EditedFieldsAreAppliedInTwentyFourHourForm)
{
    Clock::setFixed(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    EditDateTime editor(QStringLiteral("Time"));
    editor.ShowDateTime();
    editor.dateEdit->setDate(QDate(2027, 1, 2));
    // An afternoon hour tells the two forms apart: a twelve-hour format would yield 02:00:09
    // instead of 14:00:09.
    editor.timeEdit->setTime(QTime(14, 0, 9));
    editor.setSysDateTime();
    ASSERT_EQ(CommandRunner::instance().records().size(), 2);
    EXPECT_EQ(CommandRunner::instance().records()[0].args.value(1), QStringLiteral("2027-01-02 14:00:09"));
}

TEST(EditDateTimeClock, FailingCommandsAreNotReported)
{
    CommandResult failed;
    // Started and finished with exit code 1 describes a command that ran to its end and reported
    // failure, not one that could not be launched.
    failed.started = true;
    failed.finished = true;
    failed.exitCode = 1;
    CommandRunner::instance().addCanned(QStringLiteral("."), failed);
    EditDateTime editor(QStringLiteral("Time"));
    editor.ShowDateTime();
    editor.setSysDateTime();  // both still attempted, nothing thrown or shown
    // Two records mean that the failure of the first command does not keep the second from being
    // tried.
    EXPECT_EQ(CommandRunner::instance().records().size(), 2);
}

TEST_F(EditIPTouch, TitleIsAFixedBoxWhateverTheRowsWidth)
{
    const struct {
        QString title;
        int width;
    } cases[] = {{QStringLiteral("IP"), 900}, {QStringLiteral("IP"), 600}, {gaLanStr[611][1], 900} /* Default gateway */};
    for (const auto& c : cases) {
        QWidget host(win.get());
        host.setGeometry(0, 0, 1000, 100);
        // Declared after its parent, so it is destroyed first. In the other order the host would
        // try to delete a child that lives on the stack.
        EditIP ip(c.title, 0, &host);
        ip.setGeometry(0, 0, c.width, 80);
        host.show();
        // Lets the layout place the title and octets before their positions are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(ip.titleLabel->width(), 160) << c.width;
        // The octets follow the title at once, whatever room is left on the right.
        EXPECT_EQ(ip.octets[0]->x(), 160 + ip.rowLayout->spacing()) << c.width;
        // The limit on the step from one octet to the next holds for both row widths, so spare
        // room is not spread between the octets.
        for (int i = 1; i < 4; ++i)
            EXPECT_LT(ip.octets[i]->x() - ip.octets[i - 1]->x(), 120) << i;
        EXPECT_TRUE(textFits(ip.titleLabel->font(), c.title, textRoom(ip.titleLabel).size()))
            << qPrintable(c.title);
        // Compares two truths, so it checks both directions: "IP" keeps 30 pixels, and the longer
        // title must have another size to fit its 160 pixel box.
        EXPECT_EQ(ip.titleLabel->font().pixelSize() == 30, c.title == QLatin1String("IP"));
    }
}

TEST(CheckBoxValue, CheckedOnlyWhenFullyChecked)
{
    CheckBox box(nullptr, QStringLiteral("Beep"));
    // Any of these non-zero inputs checks the box, and value() reads back 1 and not the number
    // given: 5 goes in, 1 comes out.
    const struct {
        int set;
        Qt::CheckState state;
        int value;
    } cases[] = {{1, Qt::Checked, 1}, {5, Qt::Checked, 1}, {-1, Qt::Checked, 1}, {0, Qt::Unchecked, 0}};
    for (const auto& c : cases) {
        box.setValue(c.set);
        EXPECT_EQ(box.checkState(), c.state) << c.set;
        EXPECT_EQ(box.value(), c.value) << c.set;
    }
    box.setTristate(true);
    box.setCheckState(Qt::PartiallyChecked);
    // The mixed state is neither checked nor unchecked, and it must read as 0. A test for "not
    // unchecked" would wrongly give 1.
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(box.font().pixelSize(), 28);
}

} // namespace
