#pragma once
// A title with a date field and a time field that can set the system clock and the hardware clock
// from what they show. The fields are Qt's spin-box editors stepped with two arrow buttons; they
// open no keypad.
#include <QWidget>

class QDateEdit;
class QDateTime;
class QLabel;
class QTimeEdit;

class EditDateTime : public QWidget {
public:
    EditDateTime(const QString& title, QWidget* parent = nullptr);
    ~EditDateTime() override;

    // Puts the current local date and time into the fields.
    void ShowDateTime();
    // Sets the system clock ("date -s") and then the hardware clock ("hwclock --systohc") to the
    // date and time the fields show. Failures are not reported: the clocks stay as they were.
    void setSysDateTime();

    QDateEdit* dateEdit = nullptr;
    QTimeEdit* timeEdit = nullptr;
    QLabel* titleLabel = nullptr;
    QDateTime* dateTime = nullptr;  // the value last applied by setSysDateTime()
};
