/*
 * Polls for an open modal dialog from a timer, which keeps firing inside the nested event loop of
 * exec(). The first count_ boxes are recorded and answered; a later one is timed and, if it stays,
 * reported and closed. The timer needs a running event loop, which exec() or wait() provides.
 */
#include "support/modalanswer.h"

#include "support/testsupport.h"

#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/standingbox.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace mmtest {

ModalAnswer::ModalAnswer(int result, int count, int timeoutMs)
    : result_(result)
    , count_(count)
    , timeoutMs_(timeoutMs)
    , timer_(new QTimer(this))
{
    timer_->setInterval(5);
    connect(timer_, &QTimer::timeout, this, &ModalAnswer::poll);
    timer_->start();
}

ModalAnswer::~ModalAnswer() = default;

QDialog* ModalAnswer::openModalBox()
{
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        return d;
    // exec() on a dialog that is a child widget (shown inside the main window) makes no
    // application-modal window; it is known by the attribute exec() sets.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d && d->isVisible() && d->testAttribute(Qt::WA_ShowModal))
            return d;
    }
    return nullptr;
}

QString ModalAnswer::boxText(QDialog* box)
{
    if (auto* w = qobject_cast<WarnBox*>(box))
        return w->message;
    if (auto* c = qobject_cast<ChooseBox*>(box))
        return c->question;
    if (auto* m = qobject_cast<QMessageBox*>(box))
        return m->text();
    QStringList lines;
    for (QLabel* l : box->findChildren<QLabel*>())
        lines << l->text();
    return lines.join(QLatin1Char('\n'));
}

void ModalAnswer::poll()
{
    QDialog* box = openModalBox();
    if (!box)
        return;
    // The text, class and parent are taken before the answer, because the click or done() closes
    // the box. Sizes of texts_ double as the number answered, so a count of 0 sends the very first
    // box to the watchdog.
    if (texts_.size() < count_) {
        texts_ << boxText(box);
        classes_ << QString::fromLatin1(box->metaObject()->className());
        parents_ << boxStandsOver(box);
        if (auto* w = qobject_cast<WarnBox*>(box))
            w->confirmButton->click();
        else if (auto* c = qobject_cast<ChooseBox*>(box))
            (result_ == 1 ? c->yesButton : c->noButton)->click();
        else
            box->done(result_);
        return;
    }
    // More boxes than the test expected: fail and close it once the watchdog time has passed.
    if (overdue_ != box) {
        // The first sight of an extra box only starts its time. A different box starts it anew,
        // and the QPointer turns null if the box is deleted meanwhile.
        overdue_ = box;
        overdueSince_.start();
        return;
    }
    if (overdueSince_.elapsed() < timeoutMs_)
        return;
    ADD_FAILURE() << "a modal " << box->metaObject()->className() << " stayed open for " << timeoutMs_
                  << " ms: \"" << boxText(box).toStdString() << "\"";
    // The qualified call skips any override of done(), so a subclass cannot keep the box open.
    box->QDialog::done(QDialog::Rejected);
    overdue_ = nullptr;
}

bool ModalAnswer::wait(int timeoutMs)
{
    // Counts boxes since construction, so it returns true at once if they were answered earlier.
    return waitUntil([this] { return texts_.size() >= count_; }, timeoutMs);
}

} // namespace mmtest
