// The settings dialog's USB actions with real commands: the data export onto a USB disk (a listed
// partition whose mount path is a temporary folder), the update from a USB disk through the real
// file dialog, and the factory reset. sync and reboot are stand-ins that write a journal; the
// clock is fixed, so the export folder is <disk>/2026-12-10_08.30.00/.
#include "settingsrig.h"

#include "archive/diskmanager.h"
#include "core/globals.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "support/threadticks.h"
#include "widgets/checkbox.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/exportdataselectdlg.h"
#include "widgets/passwordbox.h"
#include "widgets/warnbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace {

const char kStamp[] = "2026-12-10_08.30.00";

QString en(int row)
{
    return gaLanStr[row][1];
}

// Plays the operator at every modal box: the export chooser takes `choose` (category names; the
// master box when it holds "*"), the file dialog picks `pick`, questions get `yes`, messages are
// confirmed. Every box's text is recorded, and `onBox` runs before a box is answered.
class Operator : public QObject {
public:
    Operator()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, &Operator::poll);
        timer.start();
    }

    QStringList choose;
    QString pick;
    bool yes = true;
    std::function<void(QDialog*)> onBox;
    QStringList texts;
    QList<QUrl> sidebar;
    QString directory;

private:
    void poll()
    {
        // A box is answered once; a box object shown again after it closed is a new box.
        QDialog* box = mmtest::ModalAnswer::openModalBox();
        if (box != last)
            last = nullptr;
        if (!box || box == last)
            return;
        last = box;
        if (onBox)
            onBox(box);
        if (auto* chooser = dynamic_cast<ExportDataSelectDlg*>(box)) {
            texts << QStringLiteral("<chooser>");
            if (choose.contains(QStringLiteral("*")))
                chooser->allBox->click();
            for (QCheckBox* item : chooser->itemBoxes)
                if (choose.contains(item->text()))
                    item->setChecked(true);
            for (ColorButton* b : chooser->findChildren<ColorButton*>())
                if (b->text() == gaLanStr[802][gLan])  // "导出"; after this poll: the chooser may warn in a box of its own
                    QTimer::singleShot(0, b, &QPushButton::click);
        } else if (auto* files = qobject_cast<QFileDialog*>(box)) {
            texts << QStringLiteral("<files>");
            sidebar = files->sidebarUrls();
            directory = files->directory().absolutePath();
            if (pick.isEmpty()) {
                files->reject();
            } else {
                files->selectFile(pick);
                static_cast<QDialog*>(files)->accept();  // the file dialog's own accept
            }
        } else if (auto* c = qobject_cast<ChooseBox*>(box)) {
            texts << c->question;
            (yes ? c->yesButton : c->noButton)->click();
        } else if (auto* w = qobject_cast<WarnBox*>(box)) {
            texts << w->message;
            w->confirmButton->click();
        } else {
            texts << mmtest::ModalAnswer::boxText(box);
            box->done(1);
        }
    }

    QTimer timer;
    QDialog* last = nullptr;
};

QStringList tree(const QString& relativeOrAbsolute)
{
    const QString folder = QDir(relativeOrAbsolute).absolutePath();
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

int runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class UsbActionsTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        gpWarnBox = new WarnBox(nullptr);
        win->InitExportPaths();
        buildCameras(2);
        savedDNum = gDNum;
        gDNum = 2;
        Clock::setFixed(QDateTime(QDate(2026, 12, 10), QTime(8, 30, 0)));
        CommandRunner::instance().reset();
        ASSERT_TRUE(mmtest::linkProgramFolder());
        journal = mmtest::sysRoot() + QStringLiteral("/journal.txt");
        for (const char* name : {"sync", "reboot"})
            mmtest::installStandIn(QLatin1String(name), QByteArray("#!/bin/sh\necho ") + name + " \"$@\" >>" + journal.toLocal8Bit() + "\n");
        ASSERT_TRUE(diskA.isValid() && diskB.isValid());
        addDisk(QStringLiteral("A-UUID"), diskA.path());
        // The main window's export status, as its construction lays it and connects it.
        if (!win->statusLabel)
            win->statusLabel = new QLabel(win.get());
        QObject::connect(dialog, SIGNAL(sigExportDataStart()), win.get(), SLOT(SlotExportDataStart()));
        QObject::connect(dialog, SIGNAL(sigExportDataFinish()), win.get(), SLOT(SlotExportDataFinish()));
    }

    void TearDown() override
    {
        DiskManager* disks = DiskManager::getInstance();
        for (const char* uuid : {"A-UUID", "B-UUID"})
            disks->removeUPanInfo(QLatin1String(uuid));
        Clock::reset();
        gDNum = savedDNum;
        delete gpWarnBox;
        gpWarnBox = nullptr;
        WizardParaWidget::exportRunning = false;
        SettingsTest::TearDown();
    }

    static void addDisk(const QString& uuid, const QString& mount)
    {
        UPanInfo info;
        info.uuid = uuid;
        info.device = QStringLiteral("/dev/sdb1");
        info.bus = QStringLiteral("usb");
        info.mountPath = mount;
        DiskManager::getInstance()->updateUPanInfo(info);
        // Mounted there, as the kernel's table says.
        QDir().mkpath(mmtest::sysRoot() + QStringLiteral("/proc"));
        QFile mounts(mmtest::sysRoot() + QStringLiteral("/proc/mounts"));
        if (mounts.open(QIODevice::Append))
            mounts.write(QStringLiteral("/dev/sdb1 %1 vfat rw 0 0\n").arg(mount).toLocal8Bit());
    }

    QStringList journalLines() const
    {
        return QString::fromLocal8Bit(mmtest::readFile(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString exported(const QString& relative = QString()) const
    {
        return diskA.path() + QLatin1Char('/') + QLatin1String(kStamp) + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }

    QString category(int index) const { return win->getPathContext().value(index); }

    // The program folder an appliance with two cameras and two detections could hold.
    void layData()
    {
        mmtest::writeFile("originalimage/cammer11/1.bmp", "t11");
        mmtest::writeFile("originalimage/cammer12/1.bmp", "t12");
        mmtest::writeFile("originalimage/cammer21/sub/2.bmp", "t21");
        QDir().mkpath("originalimage/cammer22");
        for (const char* f : {"cammer11", "cammer12", "cammer22", "cammer31"})
            mmtest::writeFile(QString::fromLatin1(f) + "/template1.bmp", f);
        mmtest::writeFile("alarmimage/camera1/detect1/NG/a.jpg", "ng11");
        mmtest::writeFile("alarmimage/camera2/detect2/NG/b.jpg", "ng22");
        QDir().mkpath("alarmimage/camera1/detect2/NG");
        QDir().mkpath("alarmimage/camera2/detect1/NG");
        mmtest::writeFile("alarmimage/camera1/detect1/OK/c.jpg", "ok11");
        mmtest::writeFile("RECORD/2026-12-09.db", "log of the day before");
        mmtest::writeFile("cnt_net/workspace/log/LOG_1.log", "a log line");
    }

    // Runs the export with the operator's choice; the texts of the boxes shown.
    QStringList exportWith(const QStringList& choice, const std::function<void()>& during = {})
    {
        Operator op;
        op.choose = choice;
        // `during` runs once, while the copying runs.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!WizardParaWidget::exportRunning)
                return;
            watch.stop();
            during();
        });
        if (during)
            watch.start();
        dialog->SlotExportData();
        return op.texts;
    }

    QTemporaryDir diskA, diskB;
    QString journal;
    int savedDNum = 0;
};

TEST_F(UsbActionsTest, ExportCopiesEachKindOfDataIntoTheDatedFolder)
{
    layData();
    struct Case {
        const char* what;
        QStringList choice;      // category indexes as names, or "*"
        QStringList expected;    // the tree of the export folder
    };
    const Case cases[] = {
        {"templates of 2 x 2, where present", {"1"},
         {"cammer11", "cammer11/template1.bmp", "cammer12", "cammer12/template1.bmp", "cammer22", "cammer22/template1.bmp"}},
        {"NG images of every camera and detection, empty ones too", {"3"},
         {"alarmimage", "alarmimage/camera1", "alarmimage/camera1/detect1", "alarmimage/camera1/detect1/NG",
          "alarmimage/camera1/detect1/NG/a.jpg", "alarmimage/camera1/detect2", "alarmimage/camera1/detect2/NG",
          "alarmimage/camera2", "alarmimage/camera2/detect1", "alarmimage/camera2/detect1/NG",
          "alarmimage/camera2/detect2", "alarmimage/camera2/detect2/NG", "alarmimage/camera2/detect2/NG/b.jpg"}},
        {"OK images", {"2"},
         {"alarmimage", "alarmimage/camera1", "alarmimage/camera1/detect1", "alarmimage/camera1/detect1/OK",
          "alarmimage/camera1/detect1/OK/c.jpg", "alarmimage/camera1/detect2", "alarmimage/camera2",
          "alarmimage/camera2/detect1", "alarmimage/camera2/detect2"}},
        {"records and logs", {"4", "5"}, {"RECORD", "RECORD/2026-12-09.db", "log", "log/LOG_1.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(exported()).removeRecursively();
        QStringList names;
        for (const QString& i : c.choice)
            names << category(i.toInt());
        const QStringList texts = exportWith(names);
        EXPECT_EQ(tree(exported()), c.expected);
        EXPECT_TRUE(texts.contains(en(324))) << texts.join('|').toStdString();
        EXPECT_EQ(texts.last(), en(147));
        EXPECT_FALSE(texts.contains(en(786)));
        EXPECT_FALSE(WizardParaWidget::exportRunning);
    }
    // None of these emptied the local test images.
    EXPECT_EQ(mmtest::readFile("originalimage/cammer11/1.bmp"), "t11");
    EXPECT_TRUE(journalLines().contains("sync"));
}

TEST_F(UsbActionsTest, ExportOfTestImagesCopiesThemAndThenEmptiesTheLocalFolders)
{
    layData();
    QTemporaryDir before;
    ASSERT_EQ(runTool("cp", {"-r", "originalimage", before.path() + "/"}), 0);
    const QStringList texts = exportWith({category(0)});
    EXPECT_EQ(texts.last(), en(147));
    EXPECT_EQ(runTool("diff", {"-r", before.path() + "/originalimage", exported("originalimage")}), 0);
    for (const char* f : {"cammer11", "cammer12", "cammer21", "cammer22"}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(QFileInfo(QStringLiteral("originalimage/") + f).isDir());
        EXPECT_EQ(tree(QStringLiteral("originalimage/") + f), QStringList());
    }
}

TEST_F(UsbActionsTest, ExportOfTestImagesRemovesOnlyWhatItCopied)
{
    // While cp copies the test images the inspection cycle goes on saving: one picture lands
    // before cp reaches its folder (it is copied, but was not there when the export began), one
    // after (it is not on the disk), and a picture that was being written when the export began
    // grows after its copy. Only the pictures listed before the copy and found whole on the disk
    // may go.
    layData();
    mmtest::installStandIn("cp",
                           "#!/bin/sh\ncase \"$*\" in *originalimage*) printf early > originalimage/cammer11/early.bmp;; esac\n"
                           "/bin/cp \"$@\" || exit\n"
                           "case \"$*\" in *originalimage*) printf late > originalimage/cammer22/late.bmp\n"
                           "  printf ' and the rest' >> originalimage/cammer12/1.bmp;; esac\n");
    const QStringList texts = exportWith({category(0)});
    EXPECT_EQ(texts.last(), en(147));
    EXPECT_EQ(mmtest::readFile(exported("originalimage/cammer11/1.bmp")), "t11");
    EXPECT_EQ(mmtest::readFile(exported("originalimage/cammer11/early.bmp")), "early");
    EXPECT_EQ(mmtest::readFile(exported("originalimage/cammer21/sub/2.bmp")), "t21");
    EXPECT_FALSE(QFileInfo::exists(exported("originalimage/cammer22/late.bmp")));
    EXPECT_EQ(tree("originalimage"), (QStringList{"cammer11", "cammer11/early.bmp", "cammer12", "cammer12/1.bmp",
                                                  "cammer21", "cammer22", "cammer22/late.bmp"}));
    EXPECT_EQ(mmtest::readFile("originalimage/cammer12/1.bmp"), "t12 and the rest");
    EXPECT_EQ(mmtest::readFile("originalimage/cammer22/late.bmp"), "late");
}

TEST_F(UsbActionsTest, ExportOfAllFilesCopiesTheWholeProgramFolder)
{
    layData();
    mmtest::writeFile("PARAM.db", "parameters");
    Operator op;
    op.choose = QStringList{"*"};
    dialog->SlotExportData();
    EXPECT_EQ(op.texts.last(), en(147));
    QStringList local = QDir(".").entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(QDir(exported()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name), local);
    EXPECT_EQ(mmtest::readFile(exported("cammer31/template1.bmp")), "cammer31");
    EXPECT_EQ(mmtest::readFile(exported("PARAM.db")), "parameters");
    EXPECT_TRUE(QFileInfo(exported("sysroot/root/bin-ZAV")).isSymLink());
    // The whole folder is not the test-image kind: nothing is emptied.
    EXPECT_EQ(mmtest::readFile("originalimage/cammer11/1.bmp"), "t11");
}

TEST_F(UsbActionsTest, FailedExportIsReportedAndKeepsTheTestImages)
{
    layData();
    {
        SCOPED_TRACE("the disk's folder went away before the export");
        QTemporaryDir gone;
        const QString mount = gone.path();
        DiskManager::getInstance()->removeUPanInfo(QStringLiteral("A-UUID"));
        addDisk(QStringLiteral("A-UUID"), mount);
        gone.remove();
        const QStringList texts = exportWith({category(0)});
        EXPECT_EQ(texts.last(), en(786));
        EXPECT_FALSE(texts.contains(en(147)));
        EXPECT_EQ(mmtest::readFile("originalimage/cammer11/1.bmp"), "t11");
        DiskManager::getInstance()->removeUPanInfo(QStringLiteral("A-UUID"));
        addDisk(QStringLiteral("A-UUID"), diskA.path());
    }
    {
        SCOPED_TRACE("cp fails on the test images");
        mmtest::installStandIn("cp", "#!/bin/sh\nfor a in \"$@\"; do case $a in *originalimage*) exit 1;; esac; done\nexec /bin/cp \"$@\"\n");
        const QStringList texts = exportWith({category(0), category(4)});
        EXPECT_EQ(texts.last(), en(786));
        EXPECT_FALSE(texts.contains(en(147)));
        EXPECT_EQ(tree("originalimage/cammer21"), (QStringList{"sub", "sub/2.bmp"}));
        EXPECT_EQ(mmtest::readFile("originalimage/cammer11/1.bmp"), "t11");
        // The other kinds are copied all the same.
        EXPECT_EQ(mmtest::readFile(exported("RECORD/2026-12-09.db")), "log of the day before");
        EXPECT_FALSE(WizardParaWidget::exportRunning);
    }
}

// The inspection cycle goes on during an export, and its picture rotation removes the oldest
// pictures: cp, having listed a folder, finds a picture gone when it comes to it and fails. What
// exists is exported and the export says how many files were removed meanwhile (never "exported"
// alone for files that are not on the disk); a cp that left out or cut short a file that is still
// here fails the export as before. The NG images of camera 1, detection 1 are copied by a cp that
// first runs `before` (the rotation, a cut), then cp, then `after`, and then fails as cp did.
TEST_F(UsbActionsTest, PicturesTheRotationRemovesDuringTheCopyAreCountedAndTheRestIsExported)
{
    struct Case {
        const char* what;
        const char* before;  // shell, in the program folder, before the copy
        bool copies;         // whether cp then copies
        const char* after;   // shell, after it (the export folder is $E)
        int removed;         // the count told; -1: the export fails
    };
    const Case cases[] = {
        {"one picture removed", "rm alarmimage/camera1/detect1/NG/a.jpg", true, "", 1},
        {"a folder of two removed", "rm -r alarmimage/camera1/detect1/NG/old", true, "", 2},
        {"nothing removed, nothing copied", "", false, "", -1},
        {"one removed, one here not copied", "rm alarmimage/camera1/detect1/NG/a.jpg", false, "", -1},
        {"one removed, one cut short on the disk", "rm alarmimage/camera1/detect1/NG/a.jpg", true,
         ": > \"$E/alarmimage/camera1/detect1/NG/x.jpg\"", -1},
        {"one removed, a folder not made on the disk", "rm alarmimage/camera1/detect1/NG/a.jpg", true,
         "rm -r \"$E/alarmimage/camera1/detect1/NG/old\"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(exported()).removeRecursively();
        QDir("alarmimage").removeRecursively();
        layData();
        mmtest::writeFile("alarmimage/camera1/detect1/NG/x.jpg", "ng11 x");
        mmtest::writeFile("alarmimage/camera1/detect1/NG/old/1.jpg", "old 1");
        mmtest::writeFile("alarmimage/camera1/detect1/NG/old/2.jpg", "old 2");
        mmtest::installStandIn(
            "cp", QStringLiteral("#!/bin/sh\ncase \"$*\" in *camera1/detect1/NG*) ;; *) exec /bin/cp \"$@\";; esac\n"
                                 "E='%1'\n%2\n%3\n%4\n"
                                 "echo \"cp: cannot stat 'alarmimage/camera1/detect1/NG/a.jpg': No such file or directory\" >&2\nexit 1\n")
                      .arg(exported(), QLatin1String(c.before), c.copies ? QStringLiteral("/bin/cp \"$@\"") : QString(),
                           QLatin1String(c.after))
                      .toLocal8Bit());
        const QStringList texts = exportWith({category(3)});
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.last(), c.removed < 0 ? en(786) : en(980).arg(c.removed));
        EXPECT_FALSE(texts.contains(en(147)));
        // The other cameras' and detections' pictures are copied all the same.
        EXPECT_EQ(mmtest::readFile(exported("alarmimage/camera2/detect2/NG/b.jpg")), "ng22");
        if (c.removed >= 0)
            EXPECT_EQ(mmtest::readFile(exported("alarmimage/camera1/detect1/NG/x.jpg")), "ng11 x");
    }
}

TEST_F(UsbActionsTest, ADiskPulledDuringTheExportGetsNothingMoreAndTheTestImagesStay)
{
    // The disk leaves after the n-th command that writes onto it (mkdir or cp): its folder is then
    // the bare mount folder on the system disk. Nothing more may be written there, the test images
    // stay, and the export is reported as failed. The kinds: test images, NG images, records.
    layData();
    const QString mounts = mmtest::sysRoot() + "/proc/mounts";
    const QString count = mmtest::sysRoot() + "/writes";
    const QString snapshot = mmtest::sysRoot() + "/at-the-pull";
    for (const char* program : {"cp", "mkdir"})
        mmtest::installStandIn(QLatin1String(program),
                               QStringLiteral("#!/bin/sh\n/bin/%1 \"$@\"; rc=$?\n"
                                              "n=$(($(cat %2 2>/dev/null || echo 0) + 1)); echo $n > %2\n"
                                              "if [ \"$n\" = \"$(cat %2.pull)\" ]; then\n"
                                              "  grep -v ' %3 ' %4 > %4.new; mv %4.new %4\n"
                                              "  (cd %3 && find . | sort) > %5\n"
                                              "fi\nexit $rc\n")
                                   .arg(QLatin1String(program), count, diskA.path(), mounts, snapshot)
                                   .toLocal8Bit());
    const QByteArray mountsBefore = mmtest::readFile(mounts);
    // 1: the dated folder, 2: the test images, 3: NG images' first folder, 4: its copy.
    for (int pull : {1, 2, 3, 4}) {
        SCOPED_TRACE(pull);
        QDir(exported()).removeRecursively();
        QFile::remove(count);
        QFile::remove(snapshot);
        mmtest::writeFile(mmtest::sysRoot() + "/writes.pull", QByteArray::number(pull));
        mmtest::writeFile(mounts, mountsBefore);
        layData();
        const QStringList originalBefore = tree("originalimage");
        const QStringList texts = exportWith({category(0), category(3), category(4)});
        EXPECT_EQ(texts.last(), en(786));
        EXPECT_FALSE(texts.contains(en(147)));
        QProcess find;
        find.setWorkingDirectory(diskA.path());
        find.start("sh", {"-c", "find . | sort"});
        find.waitForFinished();
        EXPECT_EQ(find.readAllStandardOutput(), mmtest::readFile(snapshot)) << "written after the disk was pulled";
        // Pulled before the test images were removed: they stay (after it, they were on the disk).
        if (pull <= 2)
            EXPECT_EQ(tree("originalimage"), originalBefore);
        EXPECT_FALSE(WizardParaWidget::exportRunning);
    }
}

TEST_F(UsbActionsTest, SecondExportWhileOneCopiesIsRefusedAndTheMainWindowShowsTheExport)
{
    layData();
    mmtest::installStandIn("cp", "#!/bin/sh\nsleep 1\nexec /bin/cp \"$@\"\n");
    bool runningMeanwhile = false;
    QString statusMeanwhile;
    bool secondReturned = false;
    // A timer of the GUI thread, as the inspection cycle's step is one, keeps firing meanwhile.
    int ticksWhileRunning = 0;
    QTimer cycle;
    cycle.setInterval(50);
    QObject::connect(&cycle, &QTimer::timeout, [&] { ticksWhileRunning += WizardParaWidget::exportRunning ? 1 : 0; });
    cycle.start();
    // Nothing the GUI thread does for the export waits on the copy, the disk or a lock the copy
    // holds: it never sleeps in a gap between two ticks longer than its own steps take.
    mmtest::ThreadTicks ticks;
    ticks.start();
    const QStringList texts = exportWith({category(4)}, [&] {
        statusMeanwhile = win->statusLabel->text();
        dialog->SlotExportData();
        secondReturned = true;
        runningMeanwhile = WizardParaWidget::exportRunning;
    });
    ticks.stop();
    EXPECT_GE(ticksWhileRunning, 10) << "the copy takes a second or more";
    EXPECT_LT(ticks.longestAsleepInGap(), 50) << ticks.ownGapText();
    EXPECT_TRUE(secondReturned);
    EXPECT_TRUE(runningMeanwhile) << "the second export returned before the first ended";
    EXPECT_EQ(statusMeanwhile, en(727));
    // The chooser, the question, the notice of the start, "Exporting" for the second, the end.
    // (The notice of the start waits for nobody: it is no modal box.)
    EXPECT_EQ(texts, (QStringList{"<chooser>", en(324), en(704), en(147)}));
    EXPECT_EQ(win->statusLabel->text(), QString());
    EXPECT_EQ(mmtest::readFile(exported("RECORD/2026-12-09.db")), "log of the day before");
}

TEST_F(UsbActionsTest, ExportWithoutDiskOrWithoutChoiceStops)
{
    layData();
    DiskManager::getInstance()->removeUPanInfo(QStringLiteral("A-UUID"));
    Operator op;
    op.yes = false;
    dialog->SlotExportData();
    EXPECT_EQ(op.texts, QStringList{en(320)});
    addDisk(QStringLiteral("A-UUID"), diskA.path());
    op.texts.clear();
    op.choose.clear();
    op.onBox = [](QDialog* box) {
        // Nothing chosen: the chooser warns and stays open; then the operator leaves it.
        if (auto* chooser = dynamic_cast<ExportDataSelectDlg*>(box))
            QTimer::singleShot(200, chooser, [chooser] {
                for (ColorButton* b : chooser->findChildren<ColorButton*>())
                    if (b->text() == gaLanStr[803][gLan])  // "退出"
                        b->click();
            });
    };
    dialog->SlotExportData();
    EXPECT_FALSE(QFileInfo::exists(exported()));
}

// --------------------------------------------------------------------------- update

class UsbUpdateTest : public UsbActionsTest {
protected:
    void SetUp() override
    {
        UsbActionsTest::SetUp();
        addDisk(QStringLiteral("B-UUID"), diskB.path());
        unflush();
    }
    void TearDown() override
    {
        unflush();
        UsbActionsTest::TearDown();
    }
    QStringList newupdates() const
    {
        return QDir(".").entryList({QStringLiteral("newupdate*")}, QDir::Files | QDir::Hidden);
    }
    // The update with `source` picked in the file dialog and every question answered yes; the
    // texts of the boxes shown.
    QStringList updateFrom(const QString& source)
    {
        Operator op;
        op.pick = source;
        dialog->SlotUpdateApp();
        return op.texts;
    }
    // The flush before the reboot stops the disk watcher.
    static bool flushed() { return DiskManager::getInstance()->stopped; }
    static void unflush() { DiskManager::getInstance()->stopped = false; }
};

TEST_F(UsbUpdateTest, PackageIsCopiedUnderItsTargetNameThenTheMachineReboots)
{
    struct Case {
        QString name, target;
    };
    const Case cases[] = {
        {"v18.22.1.86.tar.gz", "newupdate.tar.gz"}, {"pkg.tar.xz", "newupdate.tar.xz"}, {"pkg.rar", "newupdate.rar"},
        {"pkg.zip", "newupdate.zip"}, {"pkg.tgz", ""}, {"a;reboot.tar.gz", "newupdate.tar.gz"},
        {"with space.zip", "newupdate.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        for (const QString& f : newupdates())
            QFile::remove(f);
        QFile::remove(journal);
        unflush();
        const QByteArray content = "package " + c.name.toUtf8() + QByteArray(100000, 'x');
        const QString source = mmtest::writeFile(diskA.path() + "/" + c.name, content);
        Operator op;
        op.pick = source;
        dialog->SlotUpdateApp();
        EXPECT_EQ(op.texts.value(0), en(668));
        EXPECT_EQ(op.texts.value(1), "<files>");
        EXPECT_EQ(op.sidebar, (QList<QUrl>{QUrl::fromLocalFile(diskA.path()), QUrl::fromLocalFile(diskB.path())}));
        EXPECT_EQ(op.directory, diskA.path());
        EXPECT_EQ(op.texts.value(2), en(323));
        EXPECT_EQ(op.texts.size(), 3) << op.texts.join('|').toStdString();
        if (c.target.isEmpty()) {
            EXPECT_EQ(newupdates(), QStringList());
            EXPECT_EQ(journalLines(), QStringList());
            EXPECT_FALSE(flushed());
            continue;
        }
        EXPECT_EQ(newupdates(), QStringList{c.target});
        EXPECT_EQ(runTool("cmp", {source, c.target}), 0);
        EXPECT_TRUE(flushed());
        EXPECT_EQ(journalLines(), (QStringList{"sync", "reboot"}));
    }
}

TEST_F(UsbUpdateTest, EarlierPackagesGoOnceTheNewOneIsInPlace)
{
    // The boot-time updater must find one package: the one just placed.
    const QString source = mmtest::writeFile(diskA.path() + "/v2.tar.gz", QByteArray(70000, 'n'));
    const QStringList earlier{"newupdate.rar", "newupdate.zip", "newupdate.tar.xz", "newupdate", "newupdate.tar.gz"};
    for (const QString& f : earlier)
        mmtest::writeFile(f, "an earlier package");
    mmtest::writeFile("newupdates.txt", "not a package");
    updateFrom(source);
    EXPECT_EQ(newupdates(), (QStringList{"newupdate.tar.gz", "newupdates.txt"}));
    EXPECT_EQ(runTool("cmp", {source, "newupdate.tar.gz"}), 0);
    EXPECT_FALSE(QFileInfo::exists(".usb-update.part"));
    EXPECT_EQ(journalLines(), (QStringList{"sync", "reboot"}));

    // A copy that fails keeps them all.
    QFile::remove(journal);
    for (const QString& f : earlier)
        mmtest::writeFile(f, "an earlier package");
    mmtest::installStandIn("cp", "#!/bin/sh\necho 'cp: error reading' >&2\nexit 1\n");
    EXPECT_EQ(updateFrom(source).value(3), en(785));
    QStringList all = earlier;
    all << "newupdates.txt";
    all.sort();
    EXPECT_EQ(newupdates(), all);
    EXPECT_EQ(mmtest::readFile("newupdate.tar.gz"), "an earlier package");
    EXPECT_EQ(journalLines(), QStringList());
}

TEST_F(UsbUpdateTest, BrokenPasswordFileOrLoginUnitLeavesTheSystemsOwn)
{
    const QString unitDir = mmtest::sysRoot() + "/etc/systemd/system/getty.target.wants";
    const QString unit = unitDir + "/getty@tty1.service";
    const QString passwd = mmtest::sysRoot() + "/etc/passwd";
    const QString source = mmtest::writeFile(diskA.path() + "/pkg.tar.gz", "package");
    const QByteArray goodUnit = "[Unit]\nDescription=console\n[Service]\nExecStart=-/sbin/agetty --autologin root tty1\n";
    const QByteArray goodPasswd = "root:x:0:0:root:/root:/bin/bash\nop:x:1000:1000:Operator:/home/op:/bin/sh\n";
    struct Case {
        const char* what;
        QByteArray unit, passwd;
        bool takenOver;
    };
    const Case cases[] = {
        {"both whole", goodUnit, goodPasswd, true},
        {"empty password file", goodUnit, "", false},
        {"password file cut off in a line", goodUnit, "root:x:0:0:root:/root:/bin/bash\nop:x:10", false},
        {"password file cut off after a line", goodUnit, "op:x:1000:1000:Operator:/home/op:/bin/sh\n", false},
        {"password file cut off in its last field", goodUnit, "root:x:0:0:root:/root:/bin/ba", false},
        {"password file that is no password file", goodUnit, "<html>\n", false},
        {"root, then a line that is no account", goodUnit, "root:x:0:0:root:/root:/bin/bash\n<html>\n", false},
        {"password file without root", goodUnit, "op:x:1000:1000:Operator:/home/op:/bin/sh\nbin:x:2:2::/bin:/bin/false\n", false},
        {"root that is not id 0", goodUnit, "root:x:1000:0:root:/root:/bin/bash\n", false},
        {"empty login unit", "", goodPasswd, false},
        {"login unit cut off", "[Unit]\nDescription=console\n[Serv", goodPasswd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(mmtest::sysRoot() + "/etc").removeRecursively();
        mmtest::writeFile(unit, "the system's unit\n");
        mmtest::writeFile(passwd, "the system's accounts\n");
        QFile::setPermissions(passwd, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        mmtest::writeFile("getty@tty1.service", c.unit);
        mmtest::writeFile("passwd", c.passwd);
        QFile::setPermissions("passwd", QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(journal);
        viewrig::LogLines log;
        updateFrom(source);
        EXPECT_EQ(mmtest::readFile(unit), c.takenOver ? c.unit : QByteArray("the system's unit\n"));
        EXPECT_EQ(mmtest::readFile(passwd), c.takenOver ? c.passwd : QByteArray("the system's accounts\n"));
        const int ownerGroupOther = 0x7077;  // the "user" bits only repeat the owner's for root
        EXPECT_EQ(int(QFile::permissions(passwd)) & ownerGroupOther,
                  int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
            << "the system's password file stays readable for everyone";
        EXPECT_EQ(QDir(mmtest::sysRoot() + "/etc").entryList(QDir::Files | QDir::Hidden), QStringList{"passwd"});
        EXPECT_EQ(QDir(unitDir).entryList(QDir::Files | QDir::Hidden), QStringList{"getty@tty1.service"});
        EXPECT_EQ(log.contains(QStringLiteral("keeps its login unit")), !c.takenOver);
        // The package itself is placed and the machine restarts either way.
        EXPECT_EQ(newupdates(), QStringList{"newupdate.tar.gz"});
        EXPECT_EQ(journalLines(), (QStringList{"sync", "reboot"}));
    }
}

TEST_F(UsbUpdateTest, LoginUnitAndPasswordFileAreTakenOverOnlyWhenBothCameWithTheUpdate)
{
    const QString unitDir = mmtest::sysRoot() + "/etc/systemd/system/getty.target.wants";
    const QString unit = unitDir + "/getty@tty1.service";
    const QString passwd = mmtest::sysRoot() + "/etc/passwd";
    const QString source = mmtest::writeFile(diskA.path() + "/pkg.tar.gz", "package");
    struct Case {
        const char* what;
        bool unit, passwd;
    };
    for (const Case& c : {Case{"neither", false, false}, Case{"unit only", true, false}, Case{"passwd only", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        QDir(mmtest::sysRoot() + "/etc").removeRecursively();
        QDir().mkpath(unitDir);
        QFile::remove("getty@tty1.service");
        QFile::remove("passwd");
        if (c.unit)
            mmtest::writeFile("getty@tty1.service", "[Service]\nExecStart=-/sbin/agetty --autologin root tty1\n");
        if (c.passwd)
            mmtest::writeFile("passwd", "root:x:0:0:root:/root:/bin/bash\n");
        QFile::remove(journal);
        Operator op;
        op.pick = source;
        dialog->SlotUpdateApp();
        const bool both = c.unit && c.passwd;
        EXPECT_EQ(QFileInfo::exists(unit), both);
        EXPECT_EQ(QFileInfo::exists(passwd), both);
        if (both) {
            EXPECT_EQ(mmtest::readFile(unit), mmtest::readFile("getty@tty1.service"));
            EXPECT_EQ(mmtest::readFile(passwd), mmtest::readFile("passwd"));
        }
        EXPECT_EQ(journalLines(), (QStringList{"sync", "reboot"}));
    }
}

TEST_F(UsbUpdateTest, PackageGoneBeforeTheCopyChangesNothingAndDoesNotReboot)
{
    const QString source = mmtest::writeFile(diskA.path() + "/pkg.tar.gz", "package");
    mmtest::writeFile("newupdate.zip", "an earlier package");
    Operator op;
    op.pick = source;
    op.onBox = [&](QDialog* box) {
        if (qobject_cast<ChooseBox*>(box))
            QFile::remove(source);  // the disk is pulled while the question is asked
    };
    dialog->SlotUpdateApp();
    EXPECT_EQ(op.texts.last(), en(785));
    EXPECT_EQ(newupdates(), QStringList{"newupdate.zip"});
    EXPECT_FALSE(flushed());
    EXPECT_EQ(journalLines(), QStringList());
}

TEST_F(UsbUpdateTest, CancelOrNoChangesNothing)
{
    const QString source = mmtest::writeFile(diskA.path() + "/pkg.tar.gz", "package");
    {
        Operator op;  // the file dialog is cancelled
        dialog->SlotUpdateApp();
        EXPECT_EQ(op.texts, (QStringList{en(668), "<files>"}));
    }
    {
        Operator op;
        op.pick = source;
        op.yes = false;
        dialog->SlotUpdateApp();
        EXPECT_EQ(op.texts, (QStringList{en(668), "<files>", en(323)}));
    }
    EXPECT_EQ(newupdates(), QStringList());
    EXPECT_EQ(journalLines(), QStringList());
}

// --------------------------------------------------------------------------- factory reset

TEST_F(UsbActionsTest, FactoryResetPlacesThePackageAndReboots)
{
    const QString package = mmtest::writeFile("paraGroup/default/20clearsh.tar.gz", QByteArray(50000, 'f'));
    {
        SCOPED_TRACE("no");
        Operator op;
        op.yes = false;
        dialog->SlotRestoreFactorySet();
        EXPECT_EQ(op.texts, QStringList{en(551) + "?"});
        EXPECT_FALSE(QFileInfo::exists("newupdate.tar.gz"));
    }
    {
        SCOPED_TRACE("yes");
        Operator op;
        dialog->SlotRestoreFactorySet();
        EXPECT_EQ(op.texts, QStringList{en(551) + "?"});
        EXPECT_EQ(runTool("cmp", {package, mmtest::sysRoot() + "/root/bin-ZAV/newupdate.tar.gz"}), 0);
        EXPECT_EQ(runTool("cmp", {package, "newupdate.tar.gz"}), 0);
        EXPECT_EQ(journalLines(), (QStringList{"sync", "reboot"}));
    }
    {
        SCOPED_TRACE("yes, with an earlier package from a USB disk");
        QFile::remove(journal);
        mmtest::writeFile("newupdate.zip", "an earlier package");
        Operator op;
        dialog->SlotRestoreFactorySet();
        EXPECT_EQ(QDir(".").entryList({"newupdate*"}, QDir::Files | QDir::Hidden), QStringList{"newupdate.tar.gz"});
        EXPECT_EQ(runTool("cmp", {package, "newupdate.tar.gz"}), 0);
        EXPECT_EQ(journalLines(), (QStringList{"sync", "reboot"}));
    }
    {
        SCOPED_TRACE("no package");
        QFile::remove(package);
        QFile::remove("newupdate.tar.gz");
        QFile::remove(journal);
        Operator op;
        dialog->SlotRestoreFactorySet();
        EXPECT_EQ(op.texts, (QStringList{en(551) + "?", en(785)}));
        EXPECT_EQ(QDir(".").entryList({"newupdate*"}, QDir::Files), QStringList());
        EXPECT_EQ(journalLines(), QStringList());
    }
}

} // namespace

namespace {

// On the appliance the shared boxes are children of the main window, and the settings dialog is
// raised over the window's views when it shows: a box the dialog opens must come over it, or it
// waits unseen and the dialog seems frozen.
TEST_F(UsbActionsTest, BoxesTheDialogOpensComeOverIt)
{
    gpWarnBox->setParent(win.get());
    gpPasswordBox->setParent(win.get());
    gpChooseBox->setParent(win.get());
    open();
    QStringList covered;
    Operator op;
    op.yes = false;
    op.onBox = [&](QDialog* box) {
        const QObjectList siblings = win->children();
        if (siblings.indexOf(box) < siblings.indexOf(dialog))
            covered << QString::fromLatin1(box->metaObject()->className());
    };
    WizardParaWidget::exportRunning = true;  // "Exporting": the message box
    dialog->SlotExportData();
    WizardParaWidget::exportRunning = false;
    dialog->SlotRestoreFactorySet();         // the question box
    win->rightsLevel = 0;
    dialog->SlotToAdvance();                 // the password box
    EXPECT_EQ(op.texts.size(), 3) << op.texts.join('|').toStdString();
    EXPECT_EQ(covered, QStringList());
}

} // namespace
