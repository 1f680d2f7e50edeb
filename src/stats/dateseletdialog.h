#pragma once
// The date range of a statistics export: custom, or 1, 7, 30, 180 or 365 days up to today.
// Editing a date by hand switches the choice to custom.
#include <QDialog>
#include <QPair>
#include <QString>

class QButtonGroup;
class QDateEdit;

class DateSeletDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateSeletDialog(QWidget* parent = nullptr);

    // The dates of the chosen range button (custom: unchanged).
    void updateDate();
    // (first day, last day), "yyyy-MM-dd".
    QPair<QString, QString> getDays();

    QButtonGroup* rangeGroup = nullptr;
    QDateEdit* startDateEdit = nullptr;
    QDateEdit* endDateEdit = nullptr;
    int rangeMode = 0;
};
