#include "widgets/ccomp_diawait.h"
#include "platform/sys/workthreads.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>
#include <exception>

CComp_DiaWait::CComp_DiaWait(std::function<void()> jobToRun, QWidget* parent)
    : QDialog(parent)
    , job(std::move(jobToRun))
{
    setFixedSize(64, 64);
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral("./images/wait.png")));
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(0);
    layout->addWidget(picture);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);

    jobThread_.setMaxThreadCount(1);
    jobFuture = jobThread_.run([this] {
        // Gives the creator time to enter exec(), so that even a quick job shows the picture.
        QThread::msleep(100);
        try {
            if (job)
                job();
        } catch (const std::exception& ex) {
            qCritical() << "busy dialog: the job failed:" << ex.what();
        } catch (...) {
            qCritical() << "busy dialog: the job failed";
        }
        jobDone_ = true;
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    });
}

CComp_DiaWait::~CComp_DiaWait()
{
    jobFuture.waitForFinished();
    jobThread_.waitForDone();
    // The queued finish() still posted for this dialog goes with it.
}

void CComp_DiaWait::finish()
{
    accept();
}

void CComp_DiaWait::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A job that ended before the dialog was shown (its finish() ran before exec() started its
    // loop, and exec() reset the result) closes it once the loop runs.
    if (jobDone_)
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
}
