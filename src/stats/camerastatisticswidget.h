#pragma once
// The views inside the statistics page. CameraStatisticsWidget shows one camera choice and
// detection choice of the shown statistics day (index 8: all cameras, whole cycles): the
// inspections, OK count and pass rate of the morning shift, the night shift and the whole day,
// and an hourly chart per shift. CamereaTabWidget holds one such view per detection choice.
// They only read the statistics model's shown counts, and fill themselves whenever shown.
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

class Histogram;
class QLabel;

class CameraStatisticsWidget : public QWidget {
    Q_OBJECT
public:
    CameraStatisticsWidget(int camera, int detect, QWidget* parent = nullptr);

    // Refills the nine figures and both charts from the shown counts.
    void updateData();
    // A pass rate: ok of ok + ng in percent, 4 significant digits; "--" without inspections.
    static QString passRate(int ok, int ng);

    Histogram* morningChart = nullptr;
    Histogram* nightChart = nullptr;
    QLabel* morningTotalLabel = nullptr;
    QLabel* morningOkLabel = nullptr;
    QLabel* morningRateLabel = nullptr;
    QLabel* nightTotalLabel = nullptr;
    QLabel* nightOkLabel = nullptr;
    QLabel* nightRateLabel = nullptr;
    QLabel* dayTotalLabel = nullptr;
    QLabel* dayOkLabel = nullptr;
    QLabel* dayRateLabel = nullptr;
    int detect = 8;
    int camera = 8;

protected:
    void showEvent(QShowEvent* e) override;
};

class CamereaTabWidget : public QTabWidget {
    Q_OBJECT
public:
    // Tab 0 the whole cycle (detection 8), tab k detection k-1; one tab per name, at most 9.
    CamereaTabWidget(int camera, QStringList names, QWidget* parent = nullptr);

    // Refills the view of the current tab.
    void updateData();

    CameraStatisticsWidget* views[9] = {};
};
