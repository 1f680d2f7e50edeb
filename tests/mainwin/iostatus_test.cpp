// The I/O status strip: where each input and output is drawn by system function and options,
// the level lamps as rendered pixels with the simulated board's inputs and the link's outputs,
// the login, group, disk and cycle texts, and a press that logs out.
#include "archive/copy2movedisk.h"
#include "core/boardlinkrows.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/iostatus.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/localzone.h"
#include "support/boardsim.h"
#include "support/scopedzone.h"
#include "support/screensize.h"
#include "support/stoppedthread.h"
#include "support/testsupport.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QString shipped(const QString& name)
{
    return mmtest::binaryDir() + QStringLiteral("/shipped/images/") + name;
}

// The x of every drawn input and output, in drawing order, and the icon rows.
struct Placed {
    QVector<int> inputs, inputX, outputs, outputX;
    int inputY = -1, outputY = -1, inputNameY = -1, outputNameY = -1;
};

Placed place(const WizardPara& p, int screenW = 1920)
{
    QString names[18];
    Placed out;
    for (const IOStatusWidget::Item& item : IOStatusWidget::layout(p, screenW, 180, names).items) {
        if (item.output) {
            out.outputs << item.index;
            out.outputX << item.icon.x();
            out.outputY = item.icon.y();
            out.outputNameY = item.name.y();
            EXPECT_EQ(item.name.x(), item.icon.x()) << "a name sits under its icon";
        } else {
            out.inputs << item.index;
            out.inputX << item.icon.x();
            out.inputY = item.icon.y();
            out.inputNameY = item.name.y();
            EXPECT_EQ(item.name.x(), item.icon.x());
        }
    }
    return out;
}

WizardPara multi8()
{
    WizardPara p;
    p.sysFunc = 3;
    p.detectNum = 8;
    p.detectSlotNum = 8;
    for (int d = 0; d < 8; ++d)
        p.trigInput[d] = d;
    p.trigGroupInput[0] = 7;  // TriginNo[7] = 9: the ninth input (index 8)
    return p;
}

TEST(IOStatusLayout, StandardOptionsAndMultiDetectionPlaceEveryIcon)
{
    WizardPara standard;
    Placed s = place(standard);
    EXPECT_EQ(s.inputs, (QVector<int>{0, 1, 2, 3}));
    EXPECT_EQ(s.inputX, (QVector<int>{7, 82, 157, 232}));
    EXPECT_EQ(s.outputs, (QVector<int>{0, 1, 2, 3}));
    EXPECT_EQ(s.outputX, (QVector<int>{322, 397, 472, 547}));
    EXPECT_EQ(s.inputY, 95);
    EXPECT_EQ(s.outputY, 95);
    EXPECT_EQ(s.inputNameY, 157);
    EXPECT_EQ(s.outputNameY, 157);

    WizardPara pulse;
    pulse.ejectorPulseOnProdNg = 1;
    EXPECT_EQ(place(pulse).outputX, (QVector<int>{322, 397, 472, 547, 622, 697, 772, 847}));

    WizardPara alarmOnly;
    alarmOnly.prodAlarmOut5 = 1;
    EXPECT_EQ(place(alarmOnly).outputs, (QVector<int>{0, 1, 2, 3, 4}));

    Placed m = place(multi8());
    EXPECT_EQ(m.inputs, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m.inputX, (QVector<int>{7, 82, 157, 232, 307, 382, 457, 532, 607}));
    EXPECT_EQ(m.inputY, 10);
    EXPECT_EQ(m.inputNameY, 70);
    EXPECT_EQ(m.outputs, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m.outputX, (QVector<int>{7, 82, 157, 232, 307, 382, 457, 532, 607}));
    EXPECT_EQ(m.outputY, 95);
    EXPECT_EQ(m.outputNameY, 154);

    // A narrow screen keeps the second-row outputs: nine outputs need 682 px beside the inputs.
    Placed narrow = place(multi8(), 1024);
    EXPECT_EQ(narrow.outputX, m.outputX);
    EXPECT_EQ(narrow.outputY, 95);
}

TEST(IOStatusLayout, MultiDetectionShowsOnlyTriggerInputsWithinTheSlots)
{
    WizardPara p;
    p.sysFunc = 3;
    p.detectSlotNum = 5;
    for (int& t : p.trigInput)
        t = -1;
    p.trigInput[0] = 2;
    p.trigInput[1] = 6;  // beyond the five slots: not drawn
    p.trigInput[2] = 4;
    p.trigGroupInput[0] = 0;  // TriginNo[0] = 1: input 0
    Placed placed = place(p);
    EXPECT_EQ(placed.inputs, (QVector<int>{0, 1, 2, 4}));
    EXPECT_EQ(placed.inputX, (QVector<int>{7, 82, 157, 232}));
    // Outputs 4 and 5 follow the slots: each needs the one before.
    EXPECT_EQ(placed.outputs, (QVector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(IOStatusLayout, AGroupInputChoiceOutsideTheTableDrawsNoInput)
{
    for (int choice : {40, 8, -1, 255, -2147483647}) {
        WizardPara p;
        p.sysFunc = 3;
        p.detectSlotNum = 2;
        for (int& t : p.trigInput)
            t = -1;
        p.trigGroupInput[0] = choice;
        EXPECT_EQ(place(p).inputs, (QVector<int>{1})) << "choice " << choice;
    }
}

TEST(IOStatusLayout, OutputNamesOfTheStandardFunction)
{
    QString names[18];
    for (int i = 0; i < 18; ++i)
        names[i] = QStringLiteral("n%1").arg(i);
    auto texts = [&](const WizardPara& p) {
        QStringList out;
        for (const IOStatusWidget::Item& item : IOStatusWidget::layout(p, 1920, 180, names).items)
            if (item.output)
                out << item.text;
        return out;
    };
    WizardPara pulse;
    pulse.ejectorPulseOnProdNg = 1;
    EXPECT_EQ(texts(pulse), (QStringList{"n4", "n5", "n6", "n7", " N 1 ", " N 2 ", " N 3 ", " N 4 "}));
    WizardPara both = pulse;
    both.prodAlarmOut5 = 1;
    EXPECT_EQ(texts(both).at(4), " O 5 ");
    WizardPara alarmOnly;
    alarmOnly.prodAlarmOut5 = 1;
    EXPECT_EQ(texts(alarmOnly), (QStringList{"n4", "n5", "n6", "n7", " O 5 "}));
    EXPECT_EQ(texts(multi8()), (QStringList{"n9", "n10", "n11", "n12", "n13", "n14", "n15", "n16", "n17"}));
}

TEST(IOStatusLayout, CycleTimeHasOneDecimalAndFourCharacters)
{
    const struct {
        int tenths;
        const char* shown;
    } cases[] = {{123, "12.3"}, {5, " 0.5"}, {0, " 0.0"}, {10, " 1.0"}, {9999, "999.9"}};
    for (const auto& c : cases)
        EXPECT_EQ(IOStatusWidget::cycleText(c.tenths), QString::fromLatin1(c.shown)) << c.tenths;
}

// A strip on a window with the simulated board behind the link.
class IOStatusStrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        if (!pMutexIO)
            pMutexIO = new QMutex;
        gDataIn = gDataOut = 0;
        gpWPara = &para;
        gpPixmapOUT[0] = new QPixmap(shipped("OUT1.png"));
        gpPixmapOUT[1] = new QPixmap(shipped("OUT0.png"));
        ASSERT_FALSE(gpPixmapOUT[0]->isNull());
        QDir().mkpath("images");  // the strip reads the lit alarm lamp from the program folder
        QFile::copy(shipped("OUTALARM.png"), "images/OUTALARM.png");
        win = std::make_unique<RiZuDovezo>();
        win->resize(1920, 1080);
        strip = new IOStatusWidget(win.get());
        IOStatusWidget::groupList = [this] { return groups; };
    }
    void TearDown() override
    {
        win.reset();
        port.reset();
        board.reset();
        gpControlIO = nullptr;
        for (QPixmap*& p : gpPixmapOUT) {
            delete p;
            p = nullptr;
        }
        setArchiveDisk(QString());
        IOStatusWidget::groupList = [] { return WizardPara::paraGroupList(); };
        gpWPara = nullptr;
    }

    void startBoard(int inputs)
    {
        board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
        ASSERT_TRUE(board->start(inputs));
        port = std::make_unique<ControlPort>();
        port->InitIOThread();
        // No inspection pass here: without a camera view it would cut the mould (output 0).
        QObject::disconnect(port->ioThread, nullptr, win.get(), nullptr);
        gpControlIO = port.get();
        ASSERT_TRUE(mmtest::waitUntil([&] {
            QMutexLocker lock(pMutexIO);
            return gDataIn == inputs;
        }, 10000));
        port->IOInTrigger(0);  // the cycle latches the word it reads
    }

    // Sets the outputs on the link and waits until the board has them.
    void setOutputs(const QVector<int>& active)
    {
        for (int k = 0; k < 9; ++k)
            port->IOSetOut(k, active.contains(k) ? 1 : 0);
        port->IOFlashOut();
        const int word = port->outWord;
        ASSERT_TRUE(mmtest::waitUntil([&] { return (board->state().outputs & 0xff) == (word & 0xff); }, 10000))
            << "board outputs " << board->state().outputs << " wanted " << word;
    }

    static void setArchiveDisk(const QString& path)
    {
        Copy2MoveDisk* archive = Copy2MoveDisk::getInstance();
        QMutexLocker lock(&archive->mutex);
        archive->prepath = path;
        archive->diskInUse.store(!path.isEmpty());
    }

    // 'G' a lit lamp, 'R' a lit alarm lamp, 'D' a dark lamp, '-' no lamp, from the lamp of the
    // icon at (x, y).
    static char lampAt(const QImage& img, int x, int y)
    {
        const QColor c = img.pixelColor(x + 35, y + 40);
        if (c.green() > 150 && c.red() < 120 && c.blue() < 140)
            return 'G';
        if (c.red() > 180 && c.green() < 110 && c.blue() < 110)
            return 'R';
        if (c.red() > 50 && c.red() < 130 && qAbs(c.red() - c.green()) < 25 && qAbs(c.green() - c.blue()) < 25)
            return 'D';
        return '-';
    }

    QString lamps(const QImage& img, int y, int firstX, int count)
    {
        QString out;
        for (int k = 0; k < count; ++k)
            out += QLatin1Char(lampAt(img, firstX + 75 * k, y));
        return out;
    }

    WizardPara para;
    QStringList groups;
    std::unique_ptr<RiZuDovezo> win;
    IOStatusWidget* strip = nullptr;
    std::unique_ptr<mmtest::BoardSim> board;
    std::unique_ptr<ControlPort> port;
};

TEST_F(IOStatusStrip, IsTheFullWidthAtTheBottom)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    IOStatusWidget s(win.get());
    EXPECT_EQ(s.geometry(), QRect(0, 900, 1920, 180));
}

TEST_F(IOStatusStrip, LampsShowTheBoardsInputsAndTheLinksOutputs)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    strip->setGeometry(0, 900, 1920, 180);
    // A lamp shows the level on the board: level 0 (an output switched on) lit, level 1 dark.
    startBoard(0b0101);  // inputs 0 and 2 active
    setOutputs({1, 3});
    QImage img = strip->grab().toImage();
    EXPECT_EQ(lamps(img, 95, 7, 4), "DGDG") << "inputs";
    EXPECT_EQ(lamps(img, 95, 322, 4), "GDRD") << "outputs: the alarm output (the third) lights red";
    EXPECT_EQ(lampAt(img, 622, 95), '-') << "no fifth output in the plain standard function";

    para.ejectorPulseOnProdNg = 1;
    setOutputs({0, 4, 7});
    img = strip->grab().toImage();
    EXPECT_EQ(lamps(img, 95, 322, 8), "DGRGDGGD");
    EXPECT_EQ(lampAt(img, 922, 95), '-');

    para.ejectorPulseOnProdNg = 0;
    para.prodAlarmOut5 = 1;
    img = strip->grab().toImage();
    EXPECT_EQ(lamps(img, 95, 322, 6), "DGRGD-") << "output 4 only";
    setOutputs({0, 7});
    img = strip->grab().toImage();
    EXPECT_EQ(lamps(img, 95, 322, 5), "DGRGR") << "with O5 the fifth output is an alarm output too";
}

// The alarm output as shipped switches on at level 0 (its polarity bit set): idle and after an NG
// is released the board holds bit 2 at 1 and the "Alrm" lamp is dark; an NG latched puts 0 on
// the board and lights it, red: green is the colour of OK.
TEST_F(IOStatusStrip, TheShippedAlarmLampIsDarkAtIdleAndLitRedOnlyWhileAnNgIsLatched)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    strip->setGeometry(0, 900, 1920, 180);
    para.outInitState[2] = 1;
    startBoard(0);
    const int alarmX = 322 + 75 * 2;
    const struct {
        const char* when;
        QVector<int> active;
        int bit2;
        char lamp;
    } steps[] = {{"idle", {}, 1, 'D'}, {"NG latched", {0, 2}, 0, 'R'}, {"NG released", {}, 1, 'D'}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.when);
        setOutputs(s.active);
        EXPECT_EQ((board->state().outputs >> 2) & 1, s.bit2);
        EXPECT_EQ(lampAt(strip->grab().toImage(), alarmX, 95), s.lamp);
    }
}

TEST_F(IOStatusStrip, MultiDetectionWithEightDetectionsUsesTwoRows)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    para = multi8();
    strip->setGeometry(0, 900, 1920, 180);
    startBoard(0b100000010);  // inputs 1 and 8 active
    setOutputs({0, 8});
    const QImage img = strip->grab().toImage();
    EXPECT_EQ(lamps(img, 10, 7, 9), "GDGGGGGGD") << "inputs on the top row";
    EXPECT_EQ(lamps(img, 95, 7, 9), "DGRGGGGGD") << "outputs on the second row from x 7, the third the alarm";
}

TEST_F(IOStatusStrip, AGroupInputChoiceOutsideTheTablePaints)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    para.sysFunc = 3;
    para.detectSlotNum = 2;
    para.trigGroupInput[0] = 40;
    strip->setGeometry(0, 900, 1920, 180);
    const QImage img = strip->grab().toImage();
    EXPECT_EQ(lampAt(img, 82, 10), 'G') << "input 1, the only input, inactive";
    EXPECT_EQ(lampAt(img, 157, 10), '-');
}

TEST_F(IOStatusStrip, DiskPictureOnlyWhileTheArchiveHasADisk)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    QDir().mkpath("images");
    QFile::copy(shipped("disk.png"), "images/disk.png");
    strip->setGeometry(0, 900, 1920, 180);
    auto diskShown = [&] {
        const QImage img = strip->grab().toImage();
        const QColor c = img.pixelColor(1080 + 25, 120 + 30);  // the stick's blue body
        return c.blue() > 150 && c.red() < 120;
    };
    EXPECT_FALSE(diskShown());
    setArchiveDisk("/mnt");
    EXPECT_TRUE(diskShown());
}

// The strip is painted on the GUI thread, which runs the cycle: a paint waits neither for the
// archive's threads, which hold its lock for their snapshots, nor for a thread stopped in Qt's
// environment lock (a local QDateTime, an environment variable read).
TEST_F(IOStatusStrip, APaintWaitsNeitherForTheArchivesLockNorForQtsEnvironmentLock)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    strip->setGeometry(0, 900, 1920, 180);
    setArchiveDisk("/mnt");
    {
        // The archive's lock held by another thread until this thread has painted, or two seconds.
        Copy2MoveDisk* archive = Copy2MoveDisk::getInstance();
        std::mutex m;
        std::condition_variable wake;
        bool taken = false, painted = false, letGo = false;
        std::thread holder([&] {
            QMutexLocker held(&archive->mutex);
            std::unique_lock<std::mutex> lock(m);
            taken = true;
            wake.notify_all();
            letGo = !wake.wait_for(lock, std::chrono::seconds(2), [&] { return painted; });
        });
        {
            std::unique_lock<std::mutex> lock(m);
            wake.wait(lock, [&] { return taken; });
        }
        strip->grab();
        {
            std::lock_guard<std::mutex> lock(m);
            painted = true;
            wake.notify_all();
        }
        holder.join();
        EXPECT_FALSE(letGo) << "the paint waited for the archive's lock";
    }
    mmtest::ScopedZone zone("Europe/Berlin");
    localzone::setUp();  // the program's localtime_r, as main() sets it up
    const int held = mmtest::heldWhileStoppedHere([] {
        QDateTime::currentDateTime();
        qEnvironmentVariable("HOME");
    }, [this] { strip->grab(); });
    EXPECT_EQ(held, 0) << "the paint waited for a thread stopped in Qt's environment lock";
}

TEST_F(IOStatusStrip, LoginAndGroupTextsFollowTheLastOutputName)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    strip->setGeometry(0, 900, 1920, 180);
    gLan = 1;
    auto coloured = [&](const QRect& area, auto test) {
        const QImage img = strip->grab().toImage();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (test(img.pixelColor(x, y)))
                    return true;
        return false;
    };
    const QRect login(547 + 150, 157 - 30, 150, 34);
    auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto green = [](const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; };
    auto orange = [](const QColor& c) { return c.red() > 200 && c.green() > 120 && c.green() < 180 && c.blue() < 60; };

    para.isPswUsed = 0;
    EXPECT_FALSE(coloured(login, red));
    para.isPswUsed = 1;
    win->rightsLevel = Unlogged;
    EXPECT_TRUE(coloured(login, red)) << "Unlogged";
    win->rightsLevel = PrimaryUser;
    EXPECT_TRUE(coloured(login, green)) << "Logged";
    EXPECT_FALSE(coloured(login, red));

    // The group name follows the login text at + 150 + 20 x language.
    groups = QStringList{"default", "moldA"};
    const QRect group(547 + 150 + 20 + 150, 155 - 30, 200, 34);
    para.groupIndex = 0;
    EXPECT_FALSE(coloured(group, orange)) << "\"default\" is not shown";
    para.groupIndex = 2;
    EXPECT_FALSE(coloured(group, orange)) << "an index outside the list";
    para.groupIndex = 1;
    EXPECT_TRUE(coloured(group, orange));
    gLan = 0;
}

// The texts right of the lamps in every language, function and option, with and without the
// disk, with a group name of 16 characters and a cycle time of three digits: each is drawn
// whole, none on another or on a lamp, the group never under the disk's icon, and nothing reaches
// into the right column of the screen, where the corner labels, the side menu and the ROI
// editor's column stand (the cycle time once ran under the editor's "Re-detected" and against the
// version label). A name too long for any room is shortened, and still keeps clear.
TEST(IOStatusTexts, EveryTextWholeAndClearOfTheOthersAndOfTheRightColumn)
{
    fillLanguageTable();
    WizardPara standard, pulses, out5;
    pulses.ejectorPulseOnProdNg = 1;
    out5.prodAlarmOut5 = 1;
    const WizardPara configs[] = {standard, pulses, out5, multi8()};
    const QString group = QStringLiteral("A-2031-cavity-L2");
    const QString tooLong = QStringLiteral("A-2031-front-cover-cavity-left-second-shift");
    QString names[18];
    // A board fault (not answering, not holding its outputs) and the zoom slider, shown or not:
    // the fault and the date stand above the lamps where the date leaves the names' line, each
    // clear of the other texts and of the slider (at 1024 x 768 the fault once lay under the
    // slider and the date, and the date over the output lamps). The login and the group have no
    // room beside the lamps at 1024: there they stand whole on lines above the lamps (the group
    // was shortened to "Pro..." there), where the two rows of the multi-detection function leave one.
    const int faults[] = {0, RiZuDovezo::kRowBoardSilent, boardlinkrows::kRowBoardRefuses};
    for (int screenW : {1920, 1024})
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        const int h = IOStatusWidget::heightFor(screenW);
        for (int c = 0; c < 4; ++c) {
            const IOStatusWidget::Layout l = IOStatusWidget::layout(configs[c], screenW, h, names);
            for (bool logged : {false, true})
                for (bool disk : {false, screenW == 1920})
                    for (int tenths : {5, 1234})
                    for (int faultRow : faults)
                    for (bool zoom : {false, true}) {
                        const QString login = logged ? gaLanStr[308][lan] : QString();
                        const QString clock = gaLanStr[110][lan].arg(QStringLiteral("2026-12-14 08.05.31"),
                                                                     IOStatusWidget::cycleText(tenths));
                        const QString fault = faultRow ? gaLanStr[faultRow][lan] : QString();
                        const QRect slider = zoom ? QRect((screenW - 1000) / 2, h - 125, 1000, 35) : QRect();
                        const bool wide = screenW == 1920;
                        const IOStatusWidget::Texts t = IOStatusWidget::textPlaces(
                            l, login, gaLanStr[826][lan] + group, disk, clock, screenW, fault, slider);
                        const IOStatusWidget::Texts longer = IOStatusWidget::textPlaces(
                            l, login, gaLanStr[826][lan] + tooLong, disk, clock, screenW, fault, slider);
                        const QString what = QStringLiteral("screen %6 language %1 config %2 login %3 disk %4 cycle %5 fault %7 zoom %8")
                                                 .arg(lan).arg(c).arg(logged).arg(disk).arg(tenths).arg(screenW)
                                                 .arg(faultRow).arg(zoom);
                        const int right = screenW - IOStatusWidget::kRightColumn - 10;
                        // The multi-detection function's two rows of lamps leave no line above them.
                        const bool twoRows = c == 3;
                        // (at 1024 a board fault takes the line the group would stand on)
                        if (wide || (!twoRows && !faultRow)) {
                            EXPECT_EQ(t.groupText, gaLanStr[826][lan] + group) << qPrintable(what);
                            EXPECT_GE(t.groupPixelSize, 24) << qPrintable(what);
                        }
                        if (!twoRows) {
                            EXPECT_EQ(t.login.isEmpty(), login.isEmpty()) << qPrintable(what);
                        }
                        EXPECT_FALSE(longer.group.intersects(longer.clock) || longer.group.intersects(longer.disk))
                            << qPrintable(what);
                        EXPECT_LE(longer.group.right(), right) << qPrintable(what);
                        EXPECT_FALSE(t.clock.isEmpty()) << qPrintable(what);
                        if (!twoRows)
                            EXPECT_EQ(t.fault.isNull(), !faultRow) << qPrintable(what);
                        QVector<QRect> boxes{t.group, t.clock};
                        if (!t.login.isEmpty())
                            boxes << t.login;
                        if (disk)
                            boxes << t.disk;
                        if (!t.fault.isNull())
                            boxes << t.fault;
                        for (int i = 0; i < boxes.size(); ++i) {
                            if (boxes[i].isEmpty())
                                continue;  // a name shortened to nothing
                            EXPECT_LE(boxes[i].right(), right) << qPrintable(what) << " box " << i;
                            EXPECT_GE(boxes[i].top(), 0) << qPrintable(what) << " box " << i << " above the strip";
                            if (!twoRows)
                                EXPECT_FALSE(boxes[i].intersects(slider)) << qPrintable(what) << " box " << i << " under the slider";
                            for (int k = i + 1; k < boxes.size(); ++k)
                                EXPECT_FALSE(boxes[i].intersects(boxes[k])) << qPrintable(what) << " boxes " << i << k;
                            for (const IOStatusWidget::Item& item : l.items)
                                EXPECT_FALSE(boxes[i].intersects(QRect(item.icon, QSize(70, 80))))
                                    << qPrintable(what) << " box " << i << " on a lamp";
                        }
                    }
        }
    }
    gLan = 0;
}

// The group name starts after the login text, also where that text is longer than its place
// (Japanese "not logged in").
TEST_F(IOStatusStrip, TheGroupNameStartsAfterTheLoginText)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    strip->setGeometry(0, 900, 1920, 180);
    para.isPswUsed = 1;
    win->rightsLevel = Unlogged;
    groups = QStringList{"default", "moldA"};
    para.groupIndex = 1;
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        const QImage img = strip->grab().toImage();
        int lastRed = -1, firstOrange = -1;
        for (int x = 0; x < 1150; ++x)
            for (int y = 120; y < 170; ++y) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    lastRed = x;
                if (firstOrange < 0 && c.red() > 200 && c.green() > 120 && c.green() < 180 && c.blue() < 60)
                    firstOrange = x;
            }
        ASSERT_GE(lastRed, 0) << "language " << lan;
        ASSERT_GE(firstOrange, 0) << "language " << lan;
        EXPECT_GT(firstOrange, lastRed) << "language " << lan;
    }
    gLan = 0;
}

// The views keep their texts clear of what the strip reports it paints over them: every pixel it
// paints lies in those areas, and the picture shows in the rest of it (above the lamps left of
// the texts).
TEST_F(IOStatusStrip, PaintsOnlyInsideTheAreasItReportsAsPainted)
{
    const struct {
        const char* what;
        int w, h;
        bool multi, silent, login;
    } cases[] = {
        {"1920 x 1080, login, group and disk", 1920, 1080, false, false, true},
        {"1024 x 768, the date and a silent board above the lamps", 1024, 768, false, true, false},
        {"two rows of lamps, a silent board said over them", 1920, 1080, true, true, false},
    };
    port = std::make_unique<ControlPort>();
    gpControlIO = port.get();
    groups = QStringList{"default", "moldA"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mmtest::ScopedScreenSize screen(c.w, c.h);
        para = c.multi ? multi8() : WizardPara();
        para.isPswUsed = c.login;
        para.groupIndex = c.login ? 1 : 0;
        setArchiveDisk(c.login ? QStringLiteral("/media/disk") : QString());
        port->boardSilent = c.silent;
        const int h = IOStatusWidget::heightFor(c.w);
        strip->setGeometry(0, c.h - h, c.w, h);
        QImage img(strip->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        strip->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        QRegion painted;
        for (const QRect& r : strip->paintedAreas())
            painted += r;
        int outside = 0, drawn = 0;
        QPoint first;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(img.pixel(x, y)) == 0)
                    continue;
                ++drawn;
                if (!painted.contains(QPoint(x, y)) && outside++ == 0)
                    first = QPoint(x, y);
            }
        EXPECT_GT(drawn, 1000);
        EXPECT_EQ(outside, 0) << "the first at " << first.x() << ", " << first.y();
        EXPECT_FALSE(painted.intersects(QRect(0, 0, 200, 8))) << "the picture shows above the lamps";
    }
    setArchiveDisk(QString());
}

TEST_F(IOStatusStrip, APressLogsOutAtOnce)
{
    strip->setGeometry(0, 900, 1920, 180);
    win->show();
    for (int level : {AdvancedUser, PrimaryUser, Unlogged}) {
        win->rightsLevel = level;
        QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(1500, 90));
        EXPECT_EQ(win->rightsLevel, Unlogged);
    }
}

}  // namespace
