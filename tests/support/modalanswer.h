#pragma once
// Answers the modal boxes a test opens, so that nothing blocks.
//
//     mmtest::ModalAnswer answer(1);          // the next modal box: Confirm / YES
//     const int r = chooseBox.exec();         // returns at once with 1
//     EXPECT_EQ(answer.text(), "...");        // the text the box showed
//
// While it lives, the helper polls for a dialog running exec() (also one shown inside the main
// window rather than as a window of its own), records its text and answers it: a WarnBox through
// its Confirm button, a ChooseBox through YES (result 1) or NO (any other result), any other
// dialog with done(result). It answers `count` boxes; a further modal box that stays open longer
// than timeoutMs fails the test and is closed, so a test fails instead of hanging.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

class QDialog;
class QTimer;

namespace mmtest {

class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(int result = 1, int count = 1, int timeoutMs = 5000);
    ~ModalAnswer() override;

    int answered() const { return texts_.size(); }
    QStringList texts() const { return texts_; }
    QString text() const { return texts_.isEmpty() ? QString() : texts_.last(); }
    QStringList classNames() const { return classes_; }
    // The window each box stood over (boxStandsOver): the window it is part of or the window it
    // is a window above; null for a box over no window.
    QList<QWidget*> parents() const { return parents_; }

    // Processes events until `count` boxes were answered or timeoutMs passed; true when answered.
    bool wait(int timeoutMs = 5000);

    // The text a box shows: the message of a WarnBox, the question of a ChooseBox, the text of a
    // QMessageBox, else the texts of its labels, one per line.
    static QString boxText(QDialog* box);
    // The dialog now running exec(), or null.
    static QDialog* openModalBox();

private:
    void poll();

    int result_;
    int count_;
    int timeoutMs_;
    QTimer* timer_;
    QList<QWidget*> parents_;
    QStringList texts_;
    QStringList classes_;
    QPointer<QDialog> overdue_;  // an extra box waiting for the watchdog
    QElapsedTimer overdueSince_;
};

} // namespace mmtest
