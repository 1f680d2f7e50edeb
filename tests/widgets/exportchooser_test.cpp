// The export chooser: the master box follows the item boxes (and sets them), the result names the
// chosen kinds (or only the all-title when everything is chosen), and Export without a choice
// warns and keeps the chooser open.
#include "toolkitfixture.h"

#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/exportdataselectdlg.h"
#include "widgets/warnbox.h"

#include <QTimer>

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

} // namespace
