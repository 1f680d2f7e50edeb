#pragma once
// A main window on a 1920 x 1080 screen with the text table filled, English texts and the
// shared keypads, for the toolkit tests.
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/keypads.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"

#include <QPointer>
#include <QRegion>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace toolkittest {

// The smallest text an operator reads at arm's length on the 1920 x 1080 screen.
constexpr int kReadablePixelSize = 14;

// Clicks the key of a keypad that shows caption.
bool clickKey(QWidget* pad, const QString& caption);

// The paints a widget gets, and the area they cover (in the widget's own coordinates).
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* w);
    ~PaintRecorder() override;
    void reset();
    bool eventFilter(QObject* watched, QEvent* e) override;

    int paints = 0;
    QRegion painted;

private:
    QPointer<QWidget> widget;
};

// A camera view's stand-in: a widget that fills what it is asked to paint.
class PictureStandIn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<RiZuDovezo> win;
};

} // namespace toolkittest
