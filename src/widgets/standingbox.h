#pragma once
// Where every message and question box stands. A box is placed when it is shown or run: over the
// modal dialog the application shows on top, else over its active window, else over the main
// window. A box over the main window is part of the full-screen window (above its pages and the
// editor's column); a box over a window of its own (the network dialog, the card editor, the
// statistics page, ...) is a window above that one. So no box can open behind a dialog, unseen,
// holding every tap.
//
// The message and question boxes derive from StandingBox; the shared ones and the boxes of their
// own that a caller needs (when the shared one is already open, or of another size) are taken
// through tellBox / askBox / noticeBox below.
#include <QDialog>
#include <QPointer>
#include <QSize>

class WarnBox;

class StandingBox : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    int exec() override;
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void standOver(QWidget* host);
    QPointer<QWidget> over_;  // the window of its own it stands over, watched while it is shown
};

// The window a box shown now stands over (never the box itself nor a window inside it): the
// active modal dialog, else the active window, else the main window when it is shown; null when
// there is none yet (a box at the start-up is a window of its own).
QWidget* boxHost(const QWidget* box);

// The window a shown box stands over: the window that holds it, or the window it is a window
// above; null for a box over no window.
QWidget* boxStandsOver(const QWidget* box);

// Shows a message and waits for Confirm: in the shared message box, or in a box of its own while
// the shared one is open (that one keeps its text: the answer given to it is for what it shows).
void tellBox(const QString& text);

// Asks a yes/no question and waits for the answer (true for yes): in the shared question box when
// it is idle and of this size, else in a box of its own of this size.
bool askBox(const QString& question, QSize size = QSize(750, 370));

// Shows a message without waiting; the box goes away with Confirm.
WarnBox* noticeBox(const QString& text);
