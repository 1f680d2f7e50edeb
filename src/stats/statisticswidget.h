#pragma once
// The statistics page: a frameless full-screen window of its own, one instance for the program
// (created without parent by its first user). This is its frame: the window, its instance and
// the signals the main window listens to; the page's lists, choices and export are built into it.
#include <QWidget>

class StatisticsWidget : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsWidget(QWidget* parent = nullptr);
    ~StatisticsWidget() override;

    // The page, created hidden without parent on first use.
    static StatisticsWidget* getInstance();
    static StatisticsWidget* instance;

signals:
    // Progress of a statistics export: done of total days written.
    void sigExportProgress(int total, int done);
    // The statistics export has ended.
    void sigExportDataFinish();
};
