#include "widgets/checkbox.h"

#include "widgets/textfit.h"
#include "widgets/uifont.h"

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
    // Placed in a fixed box, a long text is drawn smaller rather than cut.
    keepTextFitting(this);
}

int CheckBox::value() const
{
    return checkState() == Qt::Checked ? 1 : 0;
}

void CheckBox::setValue(int v)
{
    setChecked(v != 0);
}
