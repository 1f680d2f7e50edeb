// The test harness's own helpers: the modal-box answerer reads any dialog and fails a test that
// leaves an unexpected box open instead of hanging.
#include "support/modalanswer.h"
#include "widgets/warnbox.h"

#include <QMessageBox>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(ModalAnswer, ReadsTheTextOfOtherDialogs)
{
    QMessageBox plain(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("plain text"));
    mmtest::ModalAnswer answer(0);
    plain.exec();
    EXPECT_EQ(answer.text(), QStringLiteral("plain text"));
}

TEST(ModalAnswer, ClosesAnUnexpectedBoxAfterItsWatchdog)
{
    WarnBox box;
    box.setText(QStringLiteral("nobody expects this"));
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        mmtest::ModalAnswer answer(1, 0, 200);  // expects no box at all
        EXPECT_EQ(box.exec(), 0);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("nobody expects this"), std::string::npos);
}
