#pragma once
// The shared password box (gpPasswordBox): the numeric keypad's Confirm submits it while it is
// visible.
#include <QDialog>

class PasswordBox : public QDialog {
    Q_OBJECT
public:
    explicit PasswordBox(QWidget* parent = nullptr);
};
