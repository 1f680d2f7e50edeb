#pragma once
// The hardware configuration viewer: what the appliance is built of, read once from conf.txt of
// the program folder and shown as a read-only grid of names and values, with the number of
// cameras in use filled in each time it is shown. Confirm returns to the settings dialog. The
// program never writes conf.txt.
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class ColorButton;
class QGridLayout;
class QLabel;
class RiZuDovezo;

class HardwareConfigurationWidget : public QWidget {
    Q_OBJECT
public:
    explicit HardwareConfigurationWidget(RiZuDovezo* parent);

    // Empties entries and fills them from conf.txt (UTF-8): one entry per non-empty line, the
    // name before the first tab and the value after it (empty without a tab, fields after the
    // second ignored), every "_" shown as a blank, in file order. A missing or unreadable file
    // leaves the list empty.
    void loadConfiguration(QList<QPair<QString, QString>>& entries);

    QGridLayout* grid = nullptr;
    ColorButton* confirmButton = nullptr;
    QLabel* countLabel = nullptr;  // value cell of the "Count" entry; null without one

public slots:
    void slotConfirm();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    RiZuDovezo* win = nullptr;
};
