#pragma once
// A plain progress splash: only a progress bar, no picture and no status text. The bar never goes
// backwards; every step shows the splash, lets pending events run and pauses 100 ms. It never
// closes itself.
#include <QSplashScreen>

class QProgressBar;

class SplashFrameInit : public QSplashScreen {
    Q_OBJECT
public:
    SplashFrameInit();
    ~SplashFrameInit() override;

    void flushstep(int percent);
    void flushstep_plus(int delta);
    void flush();

    QProgressBar* progressBar = nullptr;
    int percent = 0;
};
