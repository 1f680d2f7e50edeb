/*
 * Fits a date-time editor into a question box, replaces the two button captions and paints only
 * the background. Setting the clock is left to the caller, which reaches the editor through its
 * public pointer.
 */
#include "widgets/modifytimewidget.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"
#include "widgets/editdatetime.h"
#include "widgets/warnbox.h"

#include <QPainter>

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent)
    : ChooseBox(parent, 750, 370)
{
    editor = new EditDateTime(QString(), this);
    editor->setGeometry(0, 50, 280, 60);
    yesRow = 121;  // "Confirm"
    noRow = 124;
    yesButton->setText(gaLanStr[yesRow][gLan]);
    noButton->setText(gaLanStr[noRow][gLan]);
}

QVector<BoxedText> ModifyTimeWidget::paintedTexts() const
{
    return {};
}

void ModifyTimeWidget::paintEvent(QPaintEvent*)
{
    // Only the background: no question, no frame.
    QPainter p(this);
    paintBoxBackground(p, rect());
}
