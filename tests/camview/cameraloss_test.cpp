// A camera that drops off: the view learns it from the camera object's own thread, retries once a
// second until the camera answers, then applies its settings again.
#include "viewrig.h"

#include "engine/camerainterface.h"
#include "support/testsupport.h"

#include <QElapsedTimer>

namespace {

TEST_F(ViewTest, ACameraBackAfterThreeFailedRetriesIsReconnectedOnTheFourthSecond)
{
    CammerWidget* v = build(QJsonObject{{"width", 32}, {"height", 24}});
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(simControl(QStringLiteral("fail-reconnect 0 3")), QStringLiteral("ok"));
    clearCalls();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(simControl(QStringLiteral("lose 0")), QStringLiteral("ok"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return !v->cameraConnected; }, 2000));
    EXPECT_EQ(v->lossCount, 1);
    ASSERT_TRUE(mmtest::waitUntil([&] { return v->cameraConnected; }, 6000));
    const qint64 back = clock.elapsed();
    EXPECT_GE(back, 3900);
    EXPECT_LE(back, 5000);
    const QStringList c = calls();
    EXPECT_EQ(c.count(QStringLiteral("handleLost")), 1);
    EXPECT_EQ(c.count(QStringLiteral("reconnect")), 4);
    // The settings go to the camera once, after the successful retry.
    const int reconnected = c.lastIndexOf(QStringLiteral("reconnect"));
    ASSERT_GT(c.size(), reconnected + 1) << c.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(c[reconnected + 1].startsWith(QLatin1String("applySettings"))) << c.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(c.filter(QStringLiteral("applySettings")).size(), 1);
    // No further attempt once it is back.
    QTest::qWait(1200);
    EXPECT_EQ(calls().count(QStringLiteral("reconnect")), 4);
}

} // namespace

namespace {

// A camera object that signals its loss in the GUI thread (as one might from inside a frame grab
// during an inspection pass) does not run the loss handling inside that call: it comes from the
// event loop.
TEST_F(ViewTest, ALossSignalledInTheGuiThreadIsHandledFromTheEventLoop)
{
    CammerWidget* v = build(QJsonObject{{"width", 32}, {"height", 24}});
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(v->camera, "sigCameraLost", Qt::DirectConnection));
    EXPECT_TRUE(v->cameraConnected);
    EXPECT_EQ(v->lossCount, 0);
    ASSERT_TRUE(mmtest::waitUntil([&] { return !v->cameraConnected; }, 2000));
    EXPECT_EQ(v->lossCount, 1);
    EXPECT_TRUE(v->reconnectTimer->isActive());
}

} // namespace
