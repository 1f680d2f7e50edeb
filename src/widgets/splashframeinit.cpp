/*
 * Builds the splash with its bar at zero and shows it at once; afterwards flushstep_plus turns a
 * relative step into an absolute one for flushstep, which ends in flush.
 */
#include "widgets/splashframeinit.h"

#include "widgets/ccomp_widgets.h"

#include <QApplication>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

SplashFrameInit::SplashFrameInit()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    progressBar = new QProgressBar(this);
    progressBar->setFixedSize(300, 30);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setStyleSheet(CComp_ProgressDialog::barStyleSheetText());
    layout->addWidget(progressBar);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    show();
    QApplication::processEvents();
}

SplashFrameInit::~SplashFrameInit() = default;

void SplashFrameInit::flushstep(int p)
{
    // From 40, a p of 30 keeps 40 and a p of 250 gives 100.
    percent = qMax(percent, qBound(0, p, 100));
    progressBar->setValue(percent);
    repaint();
    flush();
}

void SplashFrameInit::flushstep_plus(int delta)
{
    flushstep(qMin(percent + delta, 100));
}

void SplashFrameInit::flush()
{
    show();
    // Without this, pending window events would wait until control returns to the event loop.
    QApplication::processEvents();
    QThread::msleep(100);
}
