// The hardware configuration viewer on conf.txt fixtures: what the grid shows, in which colour,
// the live camera count and Confirm.
#include "settings/hardwareconfigurationwidget.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "support/screensize.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"

#include <QGridLayout>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

namespace {

// None stands for a label with too few coloured pixels, such as an empty one, and also for a label
// that mixes both inks.
enum class Ink { Cyan, Yellow, None };

// The ink a label is drawn in, from its rendered pixels.
Ink inkOf(QLabel* label)
{
    // grab() renders the label off screen, so the ink can be read even while the viewer has not
    // been shown.
    const QImage img = label->grab().toImage();
    int cyan = 0, yellow = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Only nearly pure colours count. A smoothed glyph edge such as (128, 128, 0) falls in
            // neither class, so blending with the background does not disturb the result.
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 230 && c.green() > 230 && c.blue() < 30)
                ++yellow;
            else if (c.red() < 30 && c.green() > 230 && c.blue() > 230)
                ++cyan;
        }
    // At least six pixels of one ink and not a single one of the other: 40 yellow and 1 cyan give
    // None, not Yellow.
    if (yellow > 5 && cyan == 0)
        return Ink::Yellow;
    if (cyan > 5 && yellow == 0)
        return Ink::Cyan;
    return Ink::None;
}

// One entry row as displayed; the same type holds the expected rows, so both can be compared field
// by field.
struct Cell {
    QString name, value;
    Ink ink;
};

// Each test writes conf.txt, builds the viewer on it inside a shown main window and reads the grid
// back. Language and camera count are globals, saved before and restored after.
class HardwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        savedLan = gLan;
        savedCameras = numCamera;
        gLan = 1;
        win = std::make_unique<RiZuDovezo>();
        win->setGeometry(0, 0, 1920, 1080);
        win->show();  // the viewer is refreshed when it becomes visible, inside the shown window
    }
    void TearDown() override
    {
        // The camera widget of the count test is created without a parent, so nothing else deletes
        // it. In tests that set none the pointer may be null, which delete accepts.
        delete win->cameraWidgets[0];
        win->cameraWidgets[0] = nullptr;
        // The viewer goes before the window it was built in; a parent destroyed first would delete
        // its child, and the unique_ptr would then delete it again.
        viewer.reset();
        win.reset();
        gLan = savedLan;
        numCamera = savedCameras;
    }
    HardwareConfigurationWidget& build(const QByteArray& conf)
    {
        // A null array means no file, while "" is empty but not null and writes an empty file. An
        // older conf.txt is not removed here; a caller that needs it gone removes it first.
        if (!conf.isNull())
            mmtest::writeFile(QStringLiteral("conf.txt"), conf);
        // The file must be in place by now, since the constructor already fills the grid from it.
        viewer = std::make_unique<HardwareConfigurationWidget>(win.get());
        return *viewer;
    }
    // The grid's entry rows (without the Confirm row).
    QList<Cell> cells()
    {
        QList<Cell> out;
        QGridLayout* g = viewer->grid;
        for (int r = 0; r < g->rowCount(); ++r) {
            auto* nameItem = g->itemAtPosition(r, 0);
            // Skips grid rows without an item as well as the button's row, so a viewer without
            // entries gives an empty list.
            if (!nameItem || nameItem->widget() == viewer->confirmButton)
                continue;
            auto* name = qobject_cast<QLabel*>(nameItem->widget());
            auto* value = qobject_cast<QLabel*>(g->itemAtPosition(r, 1)->widget());
            const Ink ink = inkOf(name);
            // An empty value draws no ink, so the name's ink is compared with itself; otherwise
            // name and value must have the same colour.
            EXPECT_EQ(ink, value->text().isEmpty() ? ink : inkOf(value)) << name->text().toStdString();
            out.append({name->text(), value->text(), ink});
        }
        return out;
    }
    // Declared before the viewer, so that destruction in reverse order also takes the viewer down
    // first.
    std::unique_ptr<RiZuDovezo> win;
    std::unique_ptr<HardwareConfigurationWidget> viewer;
    mmtest::ScopedScreenSize screen{1920, 1080};
    int savedLan = 0, savedCameras = 0;
};

void expectCells(const QList<Cell>& got, const QList<Cell>& want)
{
    // Stops this function on a size mismatch, which keeps the indexing below in range; the calling
    // test itself goes on.
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << "row " << i;
        EXPECT_EQ(got[i].value, want[i].value) << "row " << i;
        EXPECT_EQ(int(got[i].ink), int(want[i].ink)) << "row " << i;
    }
}

TEST_F(HardwareTest, CentredWithConfirmBelowTheEntries)
{
    auto& v = build("CPU\tfour_cores\n");
    // Centred on the 1920 x 1080 screen: (1920 - 1500) / 2 = 210 and (1080 - 800) / 2 = 140.
    EXPECT_EQ(v.geometry(), QRect(210, 140, 1500, 800));
    EXPECT_EQ(v.confirmButton->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(v.confirmButton->size(), QSize(150, 50));
    int row, col, rs, cs;
    v.grid->getItemPosition(v.grid->indexOf(v.confirmButton), &row, &col, &rs, &cs);
    // The single entry takes row 0, so the button lands in row 1, across both the name and the
    // value column.
    EXPECT_EQ(row, 1);
    EXPECT_EQ(cs, 2);
    EXPECT_EQ(v.grid->spacing(), 10);
    EXPECT_EQ(v.grid->contentsMargins(), QMargins(50, 50, 50, 50));
}

TEST_F(HardwareTest, FileToGrid)
{
    struct Case {
        const char* what;
        QByteArray conf;
        QList<Cell> want;
    };
    const QList<Case> cases = {
        {"underscores become blanks, in yellow", "Main_board\tIndustrial_PC_x86\n",
         {{"Main board", "Industrial PC x86", Ink::Yellow}}},
        {"a name without tab is cyan with an empty value", "Cameras\n", {{"Cameras", "", Ink::Cyan}}},
        {"a name with a tab and nothing after it is cyan", "Lens\t\n", {{"Lens", "", Ink::Cyan}}},
        {"empty lines take no row, CRLF read as lines", "A\t1\r\n\r\n\nB\t2\n\n",
         {{"A", "1", Ink::Yellow}, {"B", "2", Ink::Yellow}}},
        {"fields past the second are ignored", "Screen\t1920x1080\textra_field\n",
         {{"Screen", "1920x1080", Ink::Yellow}}},
        {"repeated names in file order", "Port\tCOM1\nDisk\tSSD\nPort\tCOM2\n",
         {{"Port", "COM1", Ink::Yellow}, {"Disk", "SSD", Ink::Yellow}, {"Port", "COM2", Ink::Yellow}}},
        {"UTF-8 texts", "显示器\t触摸屏_21.5寸\n", {{"显示器", "触摸屏 21.5寸", Ink::Yellow}}},
        {"no file: only Confirm", QByteArray(), {}},
        {"empty file: only Confirm", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the "no file" case would read the file the case before it wrote.
        QFile::remove(QStringLiteral("conf.txt"));
        build(c.conf);
        expectCells(cells(), c.want);
        // The list starts with an entry that is in no fixture: loading has to replace the
        // contents, so even without a file the size ends at 0, not 1.
        QList<QPair<QString, QString>> entries{{"stale", "entry"}};
        viewer->loadConfiguration(entries);
        EXPECT_EQ(entries.size(), c.want.size());
    }
}

TEST_F(HardwareTest, CountShowsTheCamerasInUseAndZeroOnSimulatedOnes)
{
    build("Count\t8\nCPU\tx86\nCount_\t\n");  // "Count_" reads "Count " and is not the count
    // Set after building and before showing: the count is taken when the viewer becomes visible,
    // not when the file is read.
    numCamera = 3;
    viewer->show();
    // The value of the file is not shown; the label keeps the file value's colour.
    QList<Cell> got = cells();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].value, QStringLiteral("3"));
    EXPECT_EQ(int(got[0].ink), int(Ink::Yellow));
    EXPECT_EQ(got[2].name, QStringLiteral("Count "));
    EXPECT_EQ(got[2].value, QString());

    // Hidden before each change, because only a new showing refreshes the count.
    viewer->hide();
    // With a simulated first camera the count reads 0 although numCamera is still 3; once the flag
    // is cleared below, numCamera counts again and 2 is shown.
    win->cameraWidgets[0] = new CammerWidget(0, nullptr);
    ASSERT_TRUE(win->cameraWidgets[0]->isSimulated);
    viewer->show();
    EXPECT_EQ(viewer->countLabel->text(), QStringLiteral("0"));
    viewer->hide();
    win->cameraWidgets[0]->isSimulated = false;
    numCamera = 2;
    viewer->show();
    EXPECT_EQ(viewer->countLabel->text(), QStringLiteral("2"));
}

TEST_F(HardwareTest, TheLastCountEntryGetsTheCount)
{
    // Two rows are named Count. The first keeps its empty value from the file, and the second
    // shows 4 in place of its 1.
    build("Count\t\nCount\t1\n");
    numCamera = 4;
    viewer->show();
    QList<Cell> got = cells();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].value, QString());
    EXPECT_EQ(got[1].value, QStringLiteral("4"));
    // countLabel points at the value cell of the second row, the one later refreshes write to.
    EXPECT_EQ(viewer->countLabel, viewer->grid->itemAtPosition(1, 1)->widget());
}

TEST_F(HardwareTest, ConfirmHidesItAndShowsTheSettings)
{
    build("CPU\tx86\n");
    // A plain widget stands in for the settings page, as only its visibility matters; the window
    // is its parent and deletes it.
    auto* settings = new QWidget(win.get());
    settings->hide();
    win->paraWidget = settings;
    viewer->show();
    viewer->confirmButton->click();
    EXPECT_TRUE(viewer->isHidden());
    EXPECT_FALSE(settings->isHidden());
    // conf.txt is read, never written.
    EXPECT_EQ(mmtest::readFile(QStringLiteral("conf.txt")), QByteArray("CPU\tx86\n"));
}

}  // namespace
