/*
 * Shows a date and a time for editing and writes them to the machine's clocks on request. The
 * constructor leaves the fields at Qt's default values, so ShowDateTime() has to run before the
 * user edits and setSysDateTime() applies them; otherwise those defaults would be set. The fields
 * do not advance with the clock: they keep the moment of the last ShowDateTime() until someone
 * steps them.
 */
#include "widgets/editdatetime.h"

#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "widgets/uifont.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>

namespace {

// Step-down arrow at the left, step-up arrow at the right, both 60 x 60.
QString arrowSheet(const char* editClass)
{
    // The first arg() fills each %1 with the editor's class name, the second each %2 with 60. The
    // image paths are relative, so they depend on the working directory.
    return QStringLiteral("%1::up-button{subcontrol-origin:border;subcontrol-position:right;"
                          "image: url(./images/right.png);width: %2px;height: %2px;}"
                          "%1::down-button {subcontrol-origin:border;subcontrol-position:left;"
                          "image: url(./images/left.png);width: %2px;height: %2px;}")
        .arg(QLatin1String(editClass))
        .arg(60);
}

const int kClockSetMs = 3000;

} // namespace

EditDateTime::EditDateTime(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(80);
    const QFont font = wenquanyiFont(30);

    titleLabel = new QLabel(title, this);
    titleLabel->setFont(font);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette pal = titleLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    titleLabel->setPalette(pal);

    // Held by pointer because the header only forward-declares QDateTime. It is no QObject, so no
    // parent frees it and the destructor must.
    dateTime = new QDateTime(Clock::now());

    dateEdit = new QDateEdit(this);
    dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateEdit->setFixedSize(330, 60);
    dateEdit->setAlignment(Qt::AlignCenter);
    dateEdit->setFont(font);
    dateEdit->setStyleSheet(arrowSheet("QDateEdit"));

    timeEdit = new QTimeEdit(this);
    timeEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    timeEdit->setFixedSize(330, 60);
    timeEdit->setAlignment(Qt::AlignCenter);
    timeEdit->setFont(font);
    timeEdit->setStyleSheet(arrowSheet("QTimeEdit"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(titleLabel, 0, 0);
    grid->addWidget(dateEdit, 0, 1);
    grid->addWidget(timeEdit, 0, 2);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

EditDateTime::~EditDateTime()
{
    delete dateTime;
}

void EditDateTime::ShowDateTime()
{
    // One reading for both fields, so that midnight cannot fall between them.
    const QDateTime now = Clock::now();
    dateEdit->setDate(now.date());
    timeEdit->setTime(now.time());
}

void EditDateTime::setSysDateTime()
{
    *dateTime = QDateTime(dateEdit->date(), timeEdit->time());
    // "hh" without an AM/PM mark counts to 23, so half past eight in the evening is written as
    // 20:30:00.
    const QString text = dateTime->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    CommandRunner& runner = CommandRunner::instance();
    // Date and time travel as one list element because "date -s" takes them as a single argument.
    runner.run(QStringLiteral("date"), {QStringLiteral("-s"), text}, kClockSetMs);
    // Has to follow the date command, since it copies the system clock into the hardware clock;
    // the other way round the old time would be stored. It is issued whatever became of the first
    // command, and then writes the system time as it stands.
    runner.run(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, kClockSetMs);
}
