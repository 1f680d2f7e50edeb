#pragma once
// The frame of the network settings dialogs: a frameless dialog with a grey title bar (title on
// the left, a green OK button on the right) over an empty content area that the derived dialog
// fills with its own layout. The static helpers install the standard style sheets of those
// dialogs, each followed by the caller's extra rules (which therefore win).
#include <QDialog>
#include <QPoint>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStyledItemDelegate;

class CComp_DialogFrame : public QDialog {
    Q_OBJECT
public:
    explicit CComp_DialogFrame(const QString& title, QWidget* parent = nullptr);
    ~CComp_DialogFrame() override;

    void setTitleText(QString title);
    // Puts widget into the title bar just left of the OK button.
    void addTitleWgt(QWidget* widget);

    static void setDefaultWgt(QWidget* widget, const QString& extra = QString());
    static void setStyleCombobox(QComboBox* box, QStyledItemDelegate* delegate, const QString& extra = QString());
    static void setStylePushButton(QPushButton* button, const QString& color, int fontSize,
                                   const QString& extra = QString());
    static void setStyleLineEdit(QLineEdit* edit, const QString& extra = QString());

    QLabel* titleLabel = nullptr;
    QWidget* content = nullptr;
    QHBoxLayout* titleLayout = nullptr;
    bool pressed = false;
    QPoint pressGlobal;
    QPoint pressLocal;
    bool movable = false;  // nothing sets it: frames stay where they are shown

public slots:
    // The OK button, on touch-down.
    virtual void acceptDialog();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};
