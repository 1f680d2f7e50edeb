// The export chooser: the master box follows the item boxes (and sets them), the result names the
// chosen kinds (or only the all-title when everything is chosen), and Export without a choice
// warns and keeps the chooser open.
#include "toolkitfixture.h"

#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/exportdataselectdlg.h"
#include "widgets/warnbox.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPixmapCache>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

using namespace toolkittest;

namespace {

using ExportChooser = ToolkitTest;

const QStringList kKinds = {QStringLiteral("System parameters"), QStringLiteral("Templates"),
                            QStringLiteral("Statistics"), QStringLiteral("Operation log"),
                            QStringLiteral("NG images")};
const QString kAll = QStringLiteral("All");

ColorButton* buttonOf(QWidget* dialog, const QString& caption)
{
    for (ColorButton* b : dialog->findChildren<ColorButton*>()) {
        if (b->text() == caption)
            return b;
    }
    return nullptr;
}

TEST_F(ExportChooser, MasterBoxAndResultFollowTheItemsClickedOneByOne)
{
    ExportDataSelectDlg chooser(kKinds, kAll, win.get());
    chooser.show();
    ASSERT_EQ(chooser.itemBoxes.size(), kKinds.size());
    EXPECT_EQ(chooser.allBox->checkState(), Qt::Unchecked);
    EXPECT_EQ(chooser.getResult(), QStringList());

    QStringList chosen;
    for (int i = 0; i < kKinds.size(); ++i) {
        QTest::mouseClick(chooser.itemBoxes[i], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        chosen << kKinds[i];
        const bool all = i == kKinds.size() - 1;
        EXPECT_EQ(chooser.allBox->checkState(), all ? Qt::Checked : Qt::PartiallyChecked) << i;
        EXPECT_EQ(chooser.getResult(), all ? QStringList{kAll} : chosen) << i;
    }
    // Clearing one turns the master box mixed again and names the rest.
    QTest::mouseClick(chooser.itemBoxes[1], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(chooser.allBox->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(chooser.getResult(), (QStringList{kKinds[0], kKinds[2], kKinds[3], kKinds[4]}));
}

TEST_F(ExportChooser, ClicksOnTheMasterBoxSetOrClearEveryItem)
{
    ExportDataSelectDlg chooser(kKinds, kAll, win.get());
    chooser.show();
    QTest::mouseClick(chooser.itemBoxes[2], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(chooser.allBox->checkState(), Qt::PartiallyChecked);

    // Mixed -> all chosen -> none chosen -> all chosen.
    const Qt::CheckState expected[] = {Qt::Checked, Qt::Unchecked, Qt::Checked};
    for (Qt::CheckState state : expected) {
        QTest::mouseClick(chooser.allBox, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        EXPECT_EQ(chooser.allBox->checkState(), state);
        for (QCheckBox* box : chooser.itemBoxes)
            EXPECT_EQ(box->checkState(), state);
    }
    EXPECT_EQ(chooser.getResult(), QStringList{kAll});
}

TEST_F(ExportChooser, ExportWithNothingChosenWarnsAndStaysOpenUntilExit)
{
    ExportDataSelectDlg chooser(kKinds, kAll, win.get());
    QString warning;
    bool openAfterWarning = false;
    QTimer::singleShot(0, &chooser, [&] {
        // The warning runs its own loop inside the click; answer it from a timer.
        QTimer::singleShot(50, &chooser, [&] {
            if (auto* box = chooser.findChild<WarnBox*>()) {
                warning = box->message;
                QTest::mouseClick(box->confirmButton, Qt::LeftButton);
            }
        });
        QTest::mouseClick(buttonOf(&chooser, gaLanStr[802][gLan]), Qt::LeftButton);
        openAfterWarning = chooser.isVisible();
        QTest::mouseClick(buttonOf(&chooser, gaLanStr[803][gLan]), Qt::LeftButton);
    });
    QTimer::singleShot(5000, &chooser, [&] { chooser.done(-99); });
    EXPECT_EQ(chooser.exec(), 0);
    EXPECT_EQ(warning, gaLanStr[811][gLan]);  // "未选择要导出的文件，请重新选择"
    EXPECT_TRUE(openAfterWarning);
}

TEST_F(ExportChooser, ExportWithAChoiceReturnsOne)
{
    ExportDataSelectDlg chooser(kKinds, kAll, win.get());
    QTimer::singleShot(0, &chooser, [&] {
        QTest::mouseClick(chooser.itemBoxes[4], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseClick(buttonOf(&chooser, gaLanStr[802][gLan]), Qt::LeftButton);
    });
    QTimer::singleShot(5000, &chooser, [&] { chooser.done(-99); });
    EXPECT_EQ(chooser.exec(), 1);
    EXPECT_EQ(chooser.getResult(), QStringList{kKinds[4]});
}

TEST_F(ExportChooser, ItemsFillRowsOfFour)
{
    ExportDataSelectDlg chooser(kKinds, kAll, win.get());
    chooser.show();
    QCoreApplication::processEvents();
    const auto& boxes = chooser.itemBoxes;
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(boxes[i]->y(), boxes[0]->y()) << i;
        EXPECT_GT(boxes[i]->x(), boxes[i - 1]->x()) << i;
    }
    EXPECT_GT(boxes[4]->y(), boxes[0]->y());
    EXPECT_EQ(boxes[4]->x(), boxes[0]->x());
    EXPECT_GE(boxes[0]->x(), chooser.allBox->x() + 30);
    EXPECT_GT(boxes[0]->y(), chooser.allBox->geometry().bottom());
}

TEST_F(ExportChooser, WithoutItemsTheMasterBoxStaysCheckedAndExportGivesTheAllTitle)
{
    ExportDataSelectDlg chooser({}, kAll, win.get());
    QTimer::singleShot(0, &chooser, [&] {
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(chooser.allBox, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            EXPECT_EQ(chooser.allBox->checkState(), Qt::Checked) << i;
        }
        QTest::mouseClick(buttonOf(&chooser, gaLanStr[802][gLan]), Qt::LeftButton);
    });
    QTimer::singleShot(5000, &chooser, [&] { chooser.done(-99); });
    EXPECT_EQ(chooser.exec(), 1);
    EXPECT_EQ(chooser.getResult(), QStringList{kAll});
}

// The files of a folder this process (or any) opens, counted by name as the kernel reports them.
class FileOpens {
public:
    explicit FileOpens(const QString& dir)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            inotify_add_watch(fd, QFile::encodeName(dir).constData(), IN_OPEN);
    }
    ~FileOpens()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool watching() const { return fd >= 0; }
    // The openings since the last call. An opening is reported as it happens.
    QMap<QString, int> take()
    {
        QMap<QString, int> opens;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0)
                    ++opens[QString::fromUtf8(event->name)];
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int fd;
};

// The chooser shows the program's background picture, decoded once at the start. Its openings
// read no picture file again, even after the pixmap cache has let go of what it held (it does
// within a minute of not being used), and its background is painted as its style sheet's
// border image painted it. (Every opening read and decoded the 1920 x 1080 background: 53-103 ms
// of the thread that runs the cycle.)
TEST_F(ExportChooser, OpeningsReadNoPictureFileAndPaintTheBackgroundAsBefore)
{
    // A background whose every pixel differs from its neighbours, in the program folder.
    QDir().mkpath(QStringLiteral("images"));
    QImage picture(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 251, y % 241, (x * 7 + y * 3) % 256));
    ASSERT_TRUE(picture.save(QStringLiteral("images/background.png")));
    QImage tick(64, 64, QImage::Format_ARGB32);
    tick.fill(QColor(0, 160, 0, 200));
    ASSERT_TRUE(tick.save(QStringLiteral("images/check.png")));
    QPixmap* const saved = gpPixmapBG;
    gpPixmapBG = new QPixmap(QStringLiteral("./images/background.png"));  // as the program's start
    ASSERT_FALSE(gpPixmapBG->isNull());

    FileOpens opens(QStringLiteral("images"));
    ASSERT_TRUE(opens.watching());
    QImage shown;
    for (int opening = 0; opening < 3; ++opening) {
        QPixmapCache::clear();
        ExportDataSelectDlg chooser(kKinds, kAll, win.get());
        chooser.itemBoxes[1]->setChecked(true);
        chooser.show();
        QCoreApplication::processEvents();
        for (QWidget* child : chooser.findChildren<QWidget*>())
            child->hide();
        shown = chooser.grab().toImage();
    }
    // The tick of a checked box may be read at its first showing in this process, not again.
    const QMap<QString, int> read = opens.take();
    for (auto file = read.begin(); file != read.end(); ++file)
        EXPECT_LE(file.value(), file.key() == QLatin1String("check.png") ? 1 : 0)
            << file.key().toStdString() << " read by 3 openings";

    // The style sheet's border image, on a dialog of the chooser's size.
    QDialog before;
    before.setStyleSheet(QStringLiteral("QDialog {   border-image: url(./images/background.png)}"));
    before.resize(shown.size());
    before.show();
    const QImage expected = before.grab().toImage().convertToFormat(shown.format());
    ASSERT_EQ(expected.size(), shown.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0) << "of " << shown.width() << " x " << shown.height() << " pixels";
    delete gpPixmapBG;
    gpPixmapBG = saved;
}

} // namespace
