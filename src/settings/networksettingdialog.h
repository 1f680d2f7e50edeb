#pragma once
// The network settings dialog (gpNetDialog). Address fields of its network card dialog open the
// numeric keypad inside it.
#include <QDialog>

class NetworkSettingDialog : public QDialog {
    Q_OBJECT
public:
    explicit NetworkSettingDialog(QWidget* parent = nullptr);
};

// Created without parent on first use by the settings page and kept; null until then.
extern NetworkSettingDialog* gpNetDialog;
