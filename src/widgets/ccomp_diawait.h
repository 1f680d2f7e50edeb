#pragma once
// The busy dialog: a small wait picture without buttons, shown while a slow job runs off the GUI
// thread; it closes itself, accepted, once the job has returned.
//
//     CComp_DiaWait wait([&] { result = runScript(); }, this);
//     wait.exec();   // returns 1 after the job
//
// The job gets a thread of its own, so it never queues behind the long-running loops that hold
// the threads of the global pool, and it must not touch widgets. The dialog stays up at least
// 100 ms. The end of the job is remembered: a dialog whose job ended before exec() started its
// loop still closes.
#include "platform/sys/workthreads.h"
#include <QDialog>
#include <QFuture>
#include <atomic>
#include <functional>

class CComp_DiaWait : public QDialog {
    Q_OBJECT
public:
    explicit CComp_DiaWait(std::function<void()> job, QWidget* parent = nullptr);
    // Waits until the job has returned.
    ~CComp_DiaWait() override;

    std::function<void()> job;
    QFuture<void> jobFuture;

public slots:
    // Closes the dialog as accepted; called in the GUI thread after the job.
    void finish();

protected:
    void showEvent(QShowEvent* e) override;

private:
    BesidePool jobThread_;  // one thread, this dialog's own
    std::atomic<bool> jobDone_{false};
};
