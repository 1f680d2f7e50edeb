#include "widgets/editip.h"

#include "widgets/edit.h"
#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

void paintText(QLabel* label, const QColor& c)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}

} // namespace

EditIP::EditIP(const QString& title, int mode, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(80);
    const QFont font = wenquanyiFont(30);
    // Mode 1 is the network card dialog; every other mode opens the keypad one level up.
    const int flags = mode == 1 ? (Edit::EditPadInNetDialog | 1) : (Edit::EditPadParentUp1 | 1);

    titleLabel = new QLabel(title);
    titleLabel->setFont(font);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // 160 px whatever room the row has: the octets start at the same place in every row, and a
    // long title is drawn smaller.
    titleLabel->setFixedWidth(160);
    paintText(titleLabel, titleColor);
    keepTextFitting(titleLabel);
    for (QLabel*& dot : dotLabels) {
        dot = new QLabel(QStringLiteral("."));
        dot->setFont(font);
        dot->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        paintText(dot, titleColor);
    }
    for (Edit*& octet : octets) {
        octet = new Edit(flags, nullptr, 1);
        octet->setFont(font);
        octet->setFixedSize(80, 50);
        octet->setRange(0, 255);
        connect(octet, &QLineEdit::textChanged, this, [this] { emit textchange(getAddress()); });
    }
    connect(octets[0], &Edit::sig_Dot, this, &EditIP::SlotPressDot_0);
    connect(octets[1], &Edit::sig_Dot, this, &EditIP::SlotPressDot_1);
    connect(octets[2], &Edit::sig_Dot, this, &EditIP::SlotPressDot_2);

    // Laid out on this editor, the octets become its children, so a keypad that opens one level
    // up lands in the editor's parent.
    rowLayout = new QHBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rowLayout->addWidget(titleLabel, 10);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            rowLayout->addWidget(dotLabels[i - 1]);
        rowLayout->addWidget(octets[i], 5);
    }
    // Room the row does not need stays right of the last octet.
    rowLayout->addStretch(1);
}

void EditIP::setAddress(const QString& text)
{
    int octet = 0;
    QString part;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            // A part beyond the fourth starts the fourth octet again.
            if (octet < 3)
                ++octet;
            part.clear();
            continue;
        }
        part += c;
        octets[octet]->setText(part);
    }
}

QString EditIP::getAddress()
{
    QStringList parts;
    for (Edit* octet : octets) {
        // A "." typed on a keyboard stays in its octet; the address ignores it.
        QString t = octet->text();
        t.remove(QLatin1Char('.'));
        bool ok = false;
        t.toUInt(&ok, 10);
        parts << (ok ? t : QStringLiteral("0"));
    }
    address = parts.join(QLatin1Char('.'));
    return address;
}

void EditIP::jumpTo(int octet)
{
    octets[octet]->setText(QStringLiteral("0"));
    octets[octet]->setFocus(Qt::OtherFocusReason);
}

void EditIP::SlotPressDot_0()
{
    jumpTo(1);
}

void EditIP::SlotPressDot_1()
{
    jumpTo(2);
}

void EditIP::SlotPressDot_2()
{
    jumpTo(3);
}

void EditIP::setGeometry(int x, int y, int w, int h)
{
    rowLayout->setGeometry(QRect(x, y, w, h));
    QWidget::setGeometry(x, y, w, h);
}

void EditIP::setTitleColor(const QColor& c)
{
    titleColor = c;
    paintText(titleLabel, c);
}
