#pragma once
// The settings dialog of the USB image archive: the number of day folders kept on the disk and
// the two switches, exchanged with the settings as the object
//   {"days": int (-1 when the field holds no integer), "useDiskSaveImage": 0|1, "lostUpanAlarm": 0|1}.
#include <QDialog>
#include <QJsonObject>

class Edit;
class CheckBox;

class SaveImageSettingDailog : public QDialog {
    Q_OBJECT
public:
    explicit SaveImageSettingDailog(QWidget* parent = nullptr);

    // Fills the fields from the keys the object holds; a missing key leaves its field as built.
    void init(QJsonObject settings);
    // Writes the three keys into the object.
    void save(QJsonObject& settings);
    void setDays(int days);
    // The days field as an integer, ok saying whether its text is one.
    int getDays(bool* ok);

    Edit* daysEdit = nullptr;
    CheckBox* lostAlarmCheck = nullptr;  // "lostUpanAlarm"
    CheckBox* useDiskCheck = nullptr;    // "useDiskSaveImage"
};
