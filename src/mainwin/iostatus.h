#pragma once
// The I/O status strip across the bottom of the main window: every input and output of the I/O
// board with its level and name, the login state, the active parameter group, the archive disk,
// the date and the cycle time. It keeps no state: each paint reads the board link, the live
// parameters and the main window. A press on it logs the operator out.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <functional>

class QPixmap;
class RiZuDovezo;
class WizardPara;

class IOStatusWidget : public QWidget {
public:
    explicit IOStatusWidget(RiZuDovezo* parent);
    ~IOStatusWidget() override;

    static constexpr int kHeight = 180;
    // The strip's height on a screen screenW pixels wide: kHeight where the date stands beside the
    // lamps; one text line more on a narrower screen, where the date and a board fault stand over
    // the lamps, above the zoom slider.
    static int heightFor(int screenW);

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
        int h = 0;          // the strip's height the layout is for
    };
    // Where the strip of height h draws its icons and names for these parameters on a screen
    // screenW pixels wide; names from `names` (inputs 0..8, then the outputs).
    static Layout layout(const WizardPara& p, int screenW, int h, const QString* names);
    // "12.3" for 123 tenths of a second, " 0.5" for 5: one decimal, at least four characters.
    static QString cycleText(int tenths);

    // The texts right of the icons: the login state, the active group, the archive disk's icon
    // and the date with the cycle time. A text's box spans its line from ascent to descent; an
    // empty box is not drawn. Nothing reaches into the right column of the
    // screen (kRightColumn wide), where the corner labels, the side menu and the ROI editor stand.
    struct Texts {
        QRect login, group, disk, clock;
        QRect fault;  // the board's fault; null: said inside the lamps' row (no line above is free)
        int groupPixelSize = kTextPixelSize;
        QString groupText;  // the group as drawn (shortened only when no readable size fits)
    };
    static constexpr int kTextPixelSize = 35;
    static constexpr int kRightColumn = 250;
    // Lays out those texts after `l`; login, group or clock empty: not shown. A board fault (fault
    // not empty) stands above the lamps, and so does the date where it does not fit beside them:
    // each on the nearest line above the lamps whose band lies clear of the other texts and of
    // `slider` (the zoom slider in the strip's coordinates; null when it is hidden).
    static Texts textPlaces(const Layout& l, const QString& login, const QString& group, bool disk,
                            const QString& clock, int screenW, const QString& fault = QString(),
                            const QRect& slider = QRect());

    // The names of the parameter groups, item i naming group i (the settings' group list).
    static std::function<QStringList()> groupList;

    // Whether output k is an alarm output, whose lamp lights red.
    static bool isAlarmOutput(const WizardPara& p, int k);

    // What the strip paints over the views, in its own coordinates: the lamps with their names,
    // and the band of each text and the disk's icon. Between them the views show through; a view
    // keeps its own texts clear of these. Empty before the parameters are read.
    QVector<QRect> paintedAreas() const;

protected:
    // Shown or hidden, the strip gives the views the part of the window it took or leaves.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static const QPixmap* alarmLamp();
    // What a paint shows now: the icons' layout, the texts and their places.
    struct Shown {
        Layout l;
        QString login, group, clock, fault;
        bool loggedOut = true;
        Texts t;
    };
    Shown shownNow(const WizardPara& p) const;
};
