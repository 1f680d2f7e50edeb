#pragma once
// An IPv4 address: a title and four octet fields of 0 to 255 separated by dots, each octet an
// Edit on the numeric keypad. Mode 0 opens the keypad one level up (in the editor's parent),
// mode 1 inside the network settings dialog.
#include <QColor>
#include <QWidget>

class Edit;
class QHBoxLayout;
class QLabel;

class EditIP : public QWidget {
    Q_OBJECT
public:
    EditIP(const QString& title, int mode, QWidget* parent = nullptr);

    // Fills the octets from a dotted text; an octet that receives nothing keeps its text.
    void setAddress(const QString& text);
    // The four octets joined by "."; an empty or non-numeric octet counts as "0".
    QString getAddress();

    // Gives the row layout and the editor the rectangle (x, y, w, h).
    void setGeometry(int x, int y, int w, int h);
    void setTitleColor(const QColor& c);

    QLabel* titleLabel = nullptr;
    QLabel* dotLabels[3] = {};
    Edit* octets[4] = {};
    QHBoxLayout* rowLayout = nullptr;
    QColor titleColor = Qt::yellow;
    QString address;  // the address last built by getAddress()

signals:
    void textchange(QString curtext);

public slots:
    void SlotPressDot_0();
    void SlotPressDot_1();
    void SlotPressDot_2();

private:
    void jumpTo(int octet);
};
