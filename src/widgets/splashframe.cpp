/*
 * Shows a loading panel with a progress bar while start-up runs. The constructor builds and shows
 * it, then flushstep reports each step and repaints at once, without waiting for the event loop.
 * The bar never moves back. A step of 100 or more deletes the panel, and later calls are only
 * recorded.
 */
#include "widgets/splashframe.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

SplashFrame::SplashFrame()
    : QSplashScreen(QPixmap())
{
    setObjectName(QStringLiteral("splashframe"));

    panel = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    panel->setObjectName(QStringLiteral("progressdialog"));
    // 1920 x 1080, or the screen where it is smaller (1024 x 768): the bar and its line centred
    // on what the screen shows.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Each side is limited separately: a 2560 x 1440 screen gives 1920 x 1080, a 1280 x 1024 one
    // gives 1280 x 1024.
    const QSize size = screen ? QSize(1920, 1080).boundedTo(screen->geometry().size()) : QSize(1920, 1080);
    panel->setFixedSize(size);
    setGeometry(QRect(QPoint(0, 0), size));

    auto* label = new QLabel(panel);
    label->setObjectName(QStringLiteral("loadlabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(600);
    label->setText(QStringLiteral("程序加载中.."));

    progressBar = new QProgressBar(panel);
    progressBar->setObjectName(QStringLiteral("progressbar"));
    progressBar->setRange(0, 100);
    progressBar->setFixedSize(500, 50);
    progressBar->setValue(0);

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addStretch(1);
    panelLayout->addWidget(progressBar, 0, Qt::AlignCenter);
    // The label's stretch matches the one above the bar, which keeps the bar near the middle with
    // the text right below it.
    panelLayout->addWidget(label, 1, Qt::AlignTop | Qt::AlignHCenter);
    panelLayout->addStretch(0);
    panelLayout->setSpacing(10);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(panel, 0, Qt::AlignCenter);  // the panel becomes a child of the splash

    setStyleSheet(getStyle());
    // Changing the window flags hides a widget, so show() has to follow.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    show();
    QCoreApplication::processEvents();
}

SplashFrame::~SplashFrame() = default;

QString SplashFrame::getStyle()
{
    // The selectors depend on the object names set in the constructor, and the picture path on the
    // working directory.
    return QStringLiteral(
               "QProgressBar#progressbar{font-size:30px;text-align: center;background-color: gray;border-radius: 15px; "
               "color: white;}QProgressBar::chunk:enabled#progressbar{border-radius: 4px; background: #3498DB;margin: 6px;}")
        + QStringLiteral("QDialog#progressdialog{border-image: url(./images/background.png);border-width: 1px;}")
        + QStringLiteral("QLabel{color: #FFFFFF;font-size: 26px;}");
}

void SplashFrame::flushstep(int step, QString text)
{
    shown.append({step, text});
    // Once the panel is gone the start-up screen is over: nothing left to show or advance.
    if (!panel)
        return;
    if (!text.isEmpty()) {
        if (QLabel* label = findChild<QLabel*>(QStringLiteral("loadlabel"))) {
            label->setText(text);
            label->repaint();
        }
    }
    // The step is limited to 0..100 and never lowers the bar: 30 after 50 stays at 50, and 150
    // counts as 100.
    progress = qMax(progress, qBound(0, step, 100));
    if (progressBar) {
        progressBar->setValue(progress);
        progressBar->repaint();
    }
    show();
    QCoreApplication::processEvents();
    if (step >= 100) {
        panel->close();
        // Deleted at once rather than later, so the next call already finds a null panel and
        // returns early.
        delete panel;  // with the bar and the label; the QPointers become null
    }
}
