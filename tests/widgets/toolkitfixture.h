#pragma once
// A main window on a 1920 x 1080 screen with the text table filled, English texts and the
// shared keypads, for the toolkit tests.
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/keypads.h"
#include "widgets/numberinput.h"
#include "widgets/numcharinput.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace toolkittest {

// The smallest text an operator reads at arm's length on the 1920 x 1080 screen.
constexpr int kReadablePixelSize = 14;

// Clicks the key of a keypad that shows caption.
bool clickKey(QWidget* pad, const QString& caption);

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<RiZuDovezo> win;
};

} // namespace toolkittest
