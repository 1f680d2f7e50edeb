// The export path table the settings' export asks, the export status texts in the status label
// and the notices of the archive disk.
#include "archive/copy2movedisk.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "stats/statisticswidget.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "widgets/warnbox.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The language is read at the moment of the call, so an expected text must be built while gLan is
// the same as when the window produced its own.
QString exportRow(int r)
{
    return gaLanStr[r][gLan];
}

// A window that keeps its operation-log rows.
class RecordingWindow : public RiZuDovezo {
public:
    QStringList records;  // "<kind>|<text>"
    // The kind goes first although it is the second argument: InsertRecord("x", "info") is kept as
    // "info|x". The base method is not called, so a test sees its rows in memory only.
    void InsertRecord(const QString& remarks, const QString& type) override { records << type + "|" + remarks; }
};

TEST(ExportPaths, TableAndLookup)
{
    RiZuDovezo win;
    win.InitExportPaths();
    const QStringList names = win.getPathContext();
    EXPECT_EQ(names, (QStringList{"测试图", "模板图", "OK警报图", "NG警报图", "操作记录", "日志"}));
    // The paths come back in the order the names were asked for, not in table order: NG before OK
    // in the third case. The name for all files replaces the whole result by one entry wherever it
    // stands, an unknown name is skipped, and a trailing blank is enough to make a name unknown.
    const struct {
        const char* what;
        QStringList names, paths;
    } cases[] = {
        {"all files among others", {"操作记录", "全部文件", "测试图"}, {"./*"}},
        {"operation log, then test images", {"操作记录", "测试图"}, {"./RECORD", "./originalimage"}},
        {"templates and alarm images", {"模板图", "NG警报图", "OK警报图"},
         {"./cammer_template", "./alarmimage_NG", "./alarmimage_OK"}},
        {"log", {"日志"}, {"./cnt_net/workspace/log"}},
        {"a name not in the table", {"相册", "操作记录"}, {"./RECORD"}},
        {"all files differs in case only", {"全部文件 "}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win.getExportPathByContext(c.names), c.paths) << c.what;
}

class StatusNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        gLan = 1;
        gpWPara = &para;
        win = std::make_unique<RecordingWindow>();
        // The window is the label's parent and deletes it, so TearDown has no delete for it.
        win->statusLabel = new QLabel(win.get());
        gpWarnBox = new WarnBox(nullptr);
        // Without this call the signals the tests emit would not reach the window.
        win->connectStatusNotices();
    }
    void TearDown() override
    {
        win.reset();
        delete StatisticsWidget::instance;
        delete gpWarnBox;
        gpWarnBox = nullptr;
        gpWPara = nullptr;
        gLan = 0;
    }
    WizardPara para;
    std::unique_ptr<RecordingWindow> win;
};

TEST_F(StatusNotices, ExportTextsFollowTheSignals)
{
    StatisticsWidget* statistics = StatisticsWidget::getInstance();
    // The percentage is cut, not rounded, so 2 of 3 gives 66. It is not capped at 100, as 41 of 40
    // gives 102, and a total of zero gives 0 instead of a division. In the last row 42949672 * 100
    // no longer fits in 32 bits, so the product has to be formed in 64 bits; divided by 7 it is
    // 613566742, which fits an int again.
    const struct {
        int total, done, percent;
    } cases[] = {{40, 10, 25}, {40, 41, 102}, {3, 1, 33}, {3, 2, 66}, {0, 0, 0}, {0, 5, 0}, {1, 1, 100},
                 {7, 2147483647 / 50, int(qint64(2147483647 / 50) * 100 / 7)}};
    for (const auto& c : cases) {
        emit statistics->sigExportProgress(c.total, c.done);
        EXPECT_EQ(win->statusLabel->text(), exportRow(723).arg(c.percent)) << c.total << " " << c.done;
    }
    EXPECT_TRUE(win->statusLabel->text().contains("in production statistics export"));
    emit statistics->sigExportDataFinish();
    EXPECT_EQ(win->statusLabel->text(), QString());

    // The start and finish slots are called directly here, so this part checks their texts but not
    // their connections.
    win->SlotExportDataStart();
    EXPECT_EQ(win->statusLabel->text(), exportRow(727));
    win->SlotExportDataFinish();
    EXPECT_EQ(win->statusLabel->text(), QString());
}

TEST_F(StatusNotices, ArchiveDiskGainedAndLost)
{
    Copy2MoveDisk* archive = Copy2MoveDisk::getInstance();
    emit archive->diskStateChange(true);
    EXPECT_EQ(win->records, QStringList{"info|" + exportRow(724)});
    EXPECT_TRUE(gpWarnBox->isHidden());

    win->records.clear();
    // The fixture's para is what gpWPara points to, so a change made after the notices were
    // connected still decides what the next signal does.
    para.lostUpanAlarm = 0;
    emit archive->diskStateChange(false);
    EXPECT_EQ(win->records, QStringList{"info|" + exportRow(726)});
    EXPECT_TRUE(gpWarnBox->isHidden()) << "no box with the option off";

    // With the option on the box shows and this call returns at once: nothing waits on it.
    win->records.clear();
    para.lostUpanAlarm = 1;
    emit archive->diskStateChange(false);
    EXPECT_EQ(win->records, QStringList{"info|" + exportRow(726)}) << "written at once";
    EXPECT_FALSE(gpWarnBox->isHidden());
    EXPECT_FALSE(gpWarnBox->isModal());
    // The box and the log use different texts for the same loss: row 725 on the screen, row 726 in
    // the record.
    EXPECT_EQ(gpWarnBox->message, exportRow(725));
    EXPECT_EQ(mmtest::ModalAnswer::openModalBox(), nullptr);
}

}  // namespace
