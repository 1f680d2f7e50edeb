#pragma once
// The export chooser: one check box per kind of data, four to a row, under a master box that
// selects all and shows a mixed state when only some are chosen. exec() returns 1 after Export
// with something chosen and 0 after Exit; Export with nothing chosen warns and stays open.
#include <QDialog>
#include <QStringList>
#include <QVector>

class CheckBox;
class QCheckBox;

class ExportDataSelectDlg : public QDialog {
public:
    ExportDataSelectDlg(QStringList items, QString allTitle, QWidget* parent = nullptr);
    ~ExportDataSelectDlg() override;

    // Everything chosen: the all-title alone; some: their texts in item order; none: empty.
    QStringList getResult() const;
    // Master box checked when every item box is, unchecked when none is, else partly checked.
    void updateMainCheckState();

    CheckBox* allBox = nullptr;
    QVector<QCheckBox*> itemBoxes;

protected:
    void paintEvent(QPaintEvent* e) override;  // the background picture over the whole chooser
};
