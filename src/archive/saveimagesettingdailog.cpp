/*
 * Builds the archive settings dialog and moves its three values between the widgets and a JSON
 * object. The constructor creates the widgets, init fills them from the object, and save writes
 * them back. The buttons only close the dialog with accepted or rejected; storing the values is
 * left to the caller, which has to call save itself.
 */
#include "archive/saveimagesettingdailog.h"

#include "core/globals.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A field's number, or none when the object's value is not one.
int intOf(const QJsonValue& v)
{
    // A string such as "7" gives 0, and so does 2.5, because toInt converts whole numbers only.
    return v.isDouble() ? v.toInt() : 0;
}

} // namespace

SaveImageSettingDailog::SaveImageSettingDailog(QWidget* parent)
    : QDialog(parent)
{
    // CustomizeWindowHint without any title hint leaves out the title bar, so the dialog shows no
    // close button besides its own two.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    // The image path is relative to the working directory; the grey colour shows where the image
    // does not load.
    setStyleSheet(QStringLiteral(
        "QDialog{background-image: url(./images/background.png);background-color:rgb(110,110,110);outline:0px;border:none;}"));
    resize(600, 300);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);

    auto* daysRow = new QHBoxLayout;
    auto* daysLabel = new QLabel(gaLanStr[713][gLan], this);
    daysLabel->setFixedSize(150, 50);
    daysLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // White at 33 px; a translation too long for the label is drawn smaller rather than cut.
    daysLabel->setStyleSheet(QStringLiteral("QLabel{color:white;}"));
    daysLabel->setFont(uiFont(33));
    keepTextFitting(daysLabel);
    daysEdit = new Edit(5, this, 1);
    daysEdit->setFixedSize(200, 50);
    daysEdit->setAlignment(Qt::AlignCenter);
    daysEdit->setStyleSheet(QStringLiteral("Edit{color:black;font-size:33px;}"));
    daysRow->addWidget(daysLabel);
    daysRow->addWidget(daysEdit);
    column->addLayout(daysRow);

    useDiskCheck = new CheckBox(this, gaLanStr[714][gLan]);
    useDiskCheck->setFixedSize(300, 60);
    useDiskCheck->setFont(uiFont(33));
    column->addWidget(useDiskCheck, 0, Qt::AlignHCenter);

    lostAlarmCheck = new CheckBox(this, gaLanStr[678][gLan]);
    lostAlarmCheck->setFixedSize(300, 60);
    lostAlarmCheck->setFont(uiFont(33));
    column->addWidget(lostAlarmCheck, 0, Qt::AlignHCenter);

    // Takes up the spare height, which keeps the buttons at the bottom edge.
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    auto* confirm = new ColorButton(gaLanStr[121][gLan], this, 3);
    confirm->setFixedSize(150, 70);
    // Connected to pressed, not clicked, so the dialog closes as the button goes down, without
    // waiting for the release.
    connect(confirm, &QPushButton::pressed, this, &QDialog::accept);
    auto* cancel = new ColorButton(gaLanStr[124][gLan], this, 3);
    cancel->setFixedSize(150, 70);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

void SaveImageSettingDailog::init(QJsonObject settings)
{
    // Without the contains test a missing key would read as 0 and overwrite the field.
    if (settings.contains(QLatin1String("days")))
        daysEdit->setValue(intOf(settings.value(QLatin1String("days"))));
    if (settings.contains(QLatin1String("useDiskSaveImage")))
        useDiskCheck->setValue(intOf(settings.value(QLatin1String("useDiskSaveImage"))));
    if (settings.contains(QLatin1String("lostUpanAlarm")))
        lostAlarmCheck->setValue(intOf(settings.value(QLatin1String("lostUpanAlarm"))));
}

void SaveImageSettingDailog::save(QJsonObject& settings)
{
    bool ok = false;
    const int days = getDays(&ok);
    // The check is on the field's text: "12" is stored through the field's value, an empty field
    // as -1. Other keys already in the object are left alone.
    settings.insert(QStringLiteral("days"), ok ? days : -1);
    settings.insert(QStringLiteral("useDiskSaveImage"), useDiskCheck->value());
    settings.insert(QStringLiteral("lostUpanAlarm"), lostAlarmCheck->value());
}

void SaveImageSettingDailog::setDays(int days)
{
    daysEdit->setValue(days);
}

int SaveImageSettingDailog::getDays(bool* ok)
{
    // Called only for ok, its number is discarded; the result comes from the field's own value().
    // A null ok is allowed by toInt.
    daysEdit->text().toInt(ok);
    return daysEdit->value();
}
