/*
 * Asks a yes/no question: the constructor centres the box and wires the buttons to accept() and
 * reject(), each show refreshes the captions, and painting draws whatever paintedTexts() returns,
 * so a derived box can move the text by overriding it.
 */
#include "widgets/choosebox.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"
#include "widgets/warnbox.h"

#include <QPainter>

ChooseBox::ChooseBox(QWidget* parent, int width, int height)
    : StandingBox(parent)
    , boxWidth(width)
    , boxHeight(height)
{
    setGeometry(gShowW / 2 - width / 2, gShowH / 2 - height / 2, width, height);
    setFixedSize(width, height);
    declareBoxBackground(this);

    // The buttons keep their offsets from the centre whatever the size of the box.
    yesButton = new ColorButton(gaLanStr[122][gLan], this, 3);
    // At 750 x 370 the buttons start at x = 105 and 425, both at y = 235.
    yesButton->setGeometry(width / 2 - 270, height / 2 + 50, 220, 100);
    connect(yesButton, &QPushButton::clicked, this, &QDialog::accept);
    noButton = new ColorButton(gaLanStr[123][gLan], this, 3);
    noButton->setGeometry(width / 2 + 50, height / 2 + 50, 220, 100);
    connect(noButton, &QPushButton::clicked, this, &QDialog::reject);

    hide();
    raise();
    // Replaces all flags, so Qt::Dialog is named again to keep a box with a parent a separate
    // window.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint | Qt::WindowFullscreenButtonHint);
}

ChooseBox::~ChooseBox() = default;

void ChooseBox::showEvent(QShowEvent* e)
{
    yesButton->setText(gaLanStr[yesRow][gLan]);
    noButton->setText(gaLanStr[noRow][gLan]);
    raise();  // over the pages of the window it is part of, or the window it stands over
    QDialog::showEvent(e);
}

void ChooseBox::setText(const QString& text)
{
    // Requests no repaint.
    question = text;
}

QVector<BoxedText> ChooseBox::paintedTexts() const
{
    // For height 370 the band covers y = 0 to 134.
    return {boxText(question, QRect(QPoint(0, 0), QPoint(boxWidth - 1, boxHeight / 2 - 51)),
                    Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom)};
}

void ChooseBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBoxBackground(p, rect());
    for (const BoxedText& t : paintedTexts())
        paintBoxText(p, t);
    paintBoxFrame(p, rect());
}
