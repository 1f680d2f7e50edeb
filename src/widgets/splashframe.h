#pragma once
// The full-screen start-up screen: the background picture with a progress bar and a status line.
// Start-up advances it with rising steps; step 100 takes the panel down, and later calls do
// nothing.
#include <QPointer>
#include <QSplashScreen>

class QDialog;
class QProgressBar;

class SplashFrame : public QSplashScreen {
    Q_OBJECT
public:
    SplashFrame();
    ~SplashFrame() override;

    // Shows text in the status line (unless empty) and moves the bar to step, never backwards;
    // a step of 100 or more closes and destroys the panel with the bar and the label.
    void flushstep(int step, QString text);
    static QString getStyle();

    QPointer<QProgressBar> progressBar;
    QPointer<QDialog> panel;
    int progress = 0;
    // Every step asked for, in order, with its text (tests read the start-up's progress from it).
    QList<QPair<int, QString>> shown;
};
