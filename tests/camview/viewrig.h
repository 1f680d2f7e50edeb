#pragma once
// Camera views built as the program builds them: the simulated camera plug-in loaded from the
// plug-in folder beside the test binary, a scenario in the program folder, the camera manager's
// camera list, and a main window with PARAM.db. The live parameter set and its edit copy belong
// to the fixture; the screen is 1920 x 1080 and the texts are English.
#include "support/qstringprint.h"
#include "camview/cammerwidget.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "support/screensize.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <memory>
#include <ostream>

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the scenario (its cameras in this order) and builds the view of camera `index`
    // with that camera index, a child of the main window. The view lives until the test ends.
    CammerWidget* build(const QJsonArray& cameras, int index = 0);
    CammerWidget* build(const QJsonObject& camera) { return build(QJsonArray{camera}); }
    // The simulated camera's call log (camera `index` of the scenario), and emptying it.
    QStringList calls(int index = 0);
    void clearCalls(int index = 0);
    // One command line to the simulated camera plug-in; its answer.
    static QString simControl(const QString& line);

    // Rows of the table cammer<camera> of PARAM.db.
    void setRow(const QString& name, const QString& value, int camera = 0);

    WizardPara para;      // gpWPara
    WizardPara editCopy;  // gpWParaBak
    std::unique_ptr<RiZuDovezo> win;
    mmtest::ScopedScreenSize screen{1920, 1080};

private:
    int savedLan = 0, savedDNum = 0, savedTempNum = 0, savedSource = 0;
};

// Images in the program folder, written as the program and the operator's files have them.
namespace viewrig {

// A frame of noise of the given size and type (seeded, so every call differs only by seed).
cv::Mat noise(int width, int height, int type, unsigned seed);
// PNG for the simulated camera (grey or BGR); returns the path.
QString writePng(const QString& name, const cv::Mat& image);
// BMP through QImage: a grey plane as 8-bit indexed with the grey table, a BGRA frame as RGB32
// (stored with 24 bits), a BGR image as 24-bit RGB. Rows are copied one by one.
QString writeBmp(const QString& path, const cv::Mat& image);
// BGRA frame as the view keeps it from a file (fourth byte 255).
cv::Mat bgra(const cv::Mat& bgr);
bool sameBytes(const cv::Mat& a, const cv::Mat& b);

// Log lines written while it lives.
class LogLines {
public:
    LogLines();
    ~LogLines();
    QStringList lines() const;
    bool contains(const QString& text) const;

private:
    QtMessageHandler previous;
};

} // namespace viewrig

