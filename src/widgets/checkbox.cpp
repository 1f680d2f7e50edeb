#include "widgets/checkbox.h"

#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QStyleOptionButton>

CheckBox::CheckBox(QWidget* parent, const QString& text)
    : QCheckBox(text, parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    setPalette(pal);
    setFont(uiFont(28));
    setStyleSheet(QStringLiteral("QCheckBox::indicator {width: %1px; height: %2px;} "
                                 "QCheckBox::indicator:checked {border-radius:5px; background:white; "
                                 "border-image: url(./images/check.png);}")
                      .arg(32)
                      .arg(32));
    // Placed in a fixed box, a long text is drawn smaller or over more lines rather than cut.
    keepTextFitting(this, [this](bool wrapped) {
        wrappedText = wrapped;
        update();
    });
}

void CheckBox::paintEvent(QPaintEvent* e)
{
    if (!wrappedText) {
        QCheckBox::paintEvent(e);
        return;
    }
    // The style draws the indicator; the text follows in the room beside it, broken to its width.
    QStyleOptionButton opt;
    initStyleOption(&opt);
    paintWithWrappedText(this, QStyle::CE_CheckBox, opt, textRoom(this), Qt::AlignLeft | Qt::AlignVCenter,
                         palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
}

void CheckBox::setText(const QString& text)
{
    QCheckBox::setText(text);
    QResizeEvent again(size(), size());  // the text fit measures on a resize
    QCoreApplication::sendEvent(this, &again);
}

int CheckBox::value() const
{
    return checkState() == Qt::Checked ? 1 : 0;
}

void CheckBox::setValue(int v)
{
    setChecked(v != 0);
}
