#include "widgets/passwordbox.h"

PasswordBox::PasswordBox(QWidget* parent)
    : QDialog(parent)
{
}
