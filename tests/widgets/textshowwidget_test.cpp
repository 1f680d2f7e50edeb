// The text panel for command output: the close cross hides it and reports that once; its text
// survives hiding.
#include "widgets/textshowwidget.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

TEST(TextPanel, CloseCrossHidesThePanelReportsItOnceAndTheTextStays)
{
    QWidget host;
    host.resize(800, 600);
    auto* panel = new TextShowWidget(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    panel->textBrowser->setText(QStringLiteral("64 bytes from 192.168.1.1: icmp_seq=1 ttl=64 time=0.4 ms"));

    QSignalSpy hidden(panel, &TextShowWidget::sigHideWidget);
    // The cross sits in the panel's top-right corner.
    QWidget* cross = panel->childAt(QPoint(panel->width() - 30, 30));
    ASSERT_EQ(cross, panel->closeButton);
    QTest::mouseClick(cross, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(hidden.count(), 1);

    panel->show();
    EXPECT_EQ(panel->textBrowser->toPlainText(),
              QStringLiteral("64 bytes from 192.168.1.1: icmp_seq=1 ttl=64 time=0.4 ms"));
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(panel->size(), QSize(560, 300));
}

} // namespace
