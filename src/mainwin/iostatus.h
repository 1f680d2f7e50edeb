#pragma once
// The I/O status strip across the bottom of the main window: every input and output of the I/O
// board with its level and name, the login state, the active parameter group, the archive disk,
// the date and the cycle time. It keeps no state: each paint reads the board link, the live
// parameters and the main window. A press on it logs the operator out.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <functional>

class RiZuDovezo;
class WizardPara;

class IOStatusWidget : public QWidget {
public:
    explicit IOStatusWidget(RiZuDovezo* parent);
    ~IOStatusWidget() override;

    static constexpr int kHeight = 180;

    // One icon of the strip: input or output `index`, its icon's top left corner (70 x 80) and
    // its name's box (70 x 18, the name centred in it).
    struct Item {
        bool output = false;
        int index = 0;
        QPoint icon;
        QPoint name;
        QString text;
    };
    struct Layout {
        QVector<Item> items;
        int lastNameX = 0;  // x of the last output name: the login and group texts follow it
        int namesTop = 0;   // top of the output names row: the login text's baseline
    };
    // Where the strip of height h draws its icons and names for these parameters on a screen
    // screenW pixels wide; names from `names` (inputs 0..8, then the outputs).
    static Layout layout(const WizardPara& p, int screenW, int h, const QString* names);
    // "12.3" for 123 tenths of a second, " 0.5" for 5: one decimal, at least four characters.
    static QString cycleText(int tenths);

    // The names of the parameter groups, item i naming group i (the settings' group list).
    static std::function<QStringList()> groupList;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
