// Confirm of the settings dialog: when it asks, what the "set" row of the operation log says,
// what reaches PARAM.db and the cameras, and what a declined change gives back.
#include "acceptrig.h"

#include "core/globals.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/editbox.h"

#include <QFile>
#include <QTimer>
#include <cstring>

#include "stats/resstatisticsparam.h"

namespace {

bool hasCall(const QStringList& calls, const QString& prefix)
{
    for (const QString& c : calls)
        if (c.startsWith(prefix))
            return true;
    return false;
}

} // namespace

TEST_F(AcceptTest, ConfirmWithoutAChangeAsksNothingLogsNothingAndCloses)
{
    para.useStatistics = 1;
    ASSERT_TRUE(para.SaveDatatoFile());
    buildCameras(1);
    open();
    const QByteArray before = fileBytes(QStringLiteral("PARAM.db"));
    EXPECT_TRUE(confirm(1, 1).isEmpty()) << "no question without a change";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(stats->saveTimer->isActive()) << "the statistics timer follows the live set";
    EXPECT_EQ(fileBytes(QStringLiteral("PARAM.db")), before);
}

TEST_F(AcceptTest, AgreedChangeIsLoggedTakenOverAndStored)
{
    buildCameras(1);
    open();
    dialog->filterSizeBox->setValue(5);
    const QStringList boxes = confirm(1, 1);
    ASSERT_EQ(boxes, QStringList{T(234)});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(para.filterSize, 5);
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][2], QStringLiteral("Modify the system parameters, filter Size is changed from 3 to 5"));
    EXPECT_EQ(rows[0][3], QStringLiteral("set"));
    EXPECT_EQ(paramRow(QStringLiteral("system4")), QStringLiteral("0 5 100"));
}
