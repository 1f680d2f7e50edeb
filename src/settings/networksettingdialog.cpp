#include "settings/networksettingdialog.h"

NetworkSettingDialog* gpNetDialog = nullptr;

NetworkSettingDialog::NetworkSettingDialog(QWidget* parent)
    : QDialog(parent)
{
}
