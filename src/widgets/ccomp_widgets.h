#pragma once
// Small composite widgets of the toolkit that no screen uses at present: a status icon, a
// message box with a scrollable text, a chooser with one button per choice, an editable combo
// box and a styled progress dialog.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QProgressDialog>

class QListWidget;
class QMovie;
class QVBoxLayout;

// A 35 x 35 status icon: a busy animation, an OK picture or an error picture.
class CComp_LabStatus : public QLabel {
public:
    enum STATUS { STATUS_RIGHT = 0, STATUS_WAIT = 1, STATUS_ERROR = 2 };

    explicit CComp_LabStatus(QWidget* parent = nullptr);
    ~CComp_LabStatus() override;

    // Shows the picture of s (any other value keeps the picture shown), stores s and shows the
    // label.
    void setStatus(int s);

    int status = STATUS_WAIT;
    QMovie* busyMovie = nullptr;
    QPixmap rightPixmap;
    QPixmap errorPixmap;
};

// A message box whose text scrolls; exec() returns 1 for OK, 0 for Cancel and -1 for the close
// cross.
class CComp_SimpMsgBox : public QDialog {
    Q_OBJECT
public:
    explicit CComp_SimpMsgBox(const QString& text, QWidget* parent = nullptr);
    ~CComp_SimpMsgBox() override;

    // The sheet of the scroll area: the grey scroll-area sheet turned white, with room above
    // the scroll bar for the close cross.
    static QString scrollAreaSheet();

    QLabel* textLabel = nullptr;
};

// A chooser: a title bar, a message label and one button per choice. A click on a choice emits
// sigClick with its text and accepts the dialog.
class CComp_MoreDialog : public QDialog {
    Q_OBJECT
public:
    explicit CComp_MoreDialog(const QString& title, QWidget* parent = nullptr);
    ~CComp_MoreDialog() override;

    // Appends a choice and gives it the focus.
    void addBtn(const QString& text);

    QLabel* messageLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QVBoxLayout* buttonLayout = nullptr;

signals:
    void sigClick(QString text);
};

// An editable combo box that selects its whole text when it gains focus; Return is swallowed and
// a press emits click().
class CComp_EditComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CComp_EditComboBox(QWidget* parent = nullptr);
    ~CComp_EditComboBox() override;

    // The look for a box of the given height (the drop-down button is height - 4 square).
    static QString styleFor(int height);

    bool eventFilter(QObject* watched, QEvent* e) override;

signals:
    void click();

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// A combo box whose pop-up lists check boxes.
class MulCheckbox : public QComboBox {
    Q_OBJECT
public:
    explicit MulCheckbox(QWidget* parent = nullptr);
    ~MulCheckbox() override;

    void addChkItem(const QString& text, bool checked);

    QListWidget* listWidget = nullptr;  // the pop-up's model and view
};

// A progress dialog 0..100 with the toolkit's look, shown at once.
class CComp_ProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    explicit CComp_ProgressDialog(QWidget* parent = nullptr);
    ~CComp_ProgressDialog() override;

    static QString styleSheetText();
    // The same without its first rule (the one for the dialog itself): the look of a bare bar.
    static QString barStyleSheetText();
};
