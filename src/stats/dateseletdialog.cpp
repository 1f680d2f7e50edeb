/*
 * Lets the user pick a first and a last day, by one of six range buttons or by hand. The id of the
 * clicked button becomes rangeMode, and updateDate turns it into the two dates shown. A change by
 * hand goes the other way: it clicks button 0, which leaves the dates alone. However they were
 * set, getDays reads the result from the two edits.
 */
#include "stats/dateseletdialog.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "platform/sys/clock.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Row numbers for langText. kRowDays serves five buttons, so its text needs a %1 for the day
// count.
enum Row {
    kRowConfirm = 121,
    kRowCancel = 124,
    kRowTime = 733,
    kRowCustom = 734,
    kRowDays = 735,
    kRowStart = 736,
    kRowEnd = 737,
};

// At least 160 pixels wide, wider when the text needs it (33-pixel text, see the style sheet).
int fitWidth(const QString& t)
{
    QFont f;
    f.setPixelSize(33);
    return qMax(160, QFontMetrics(f).horizontalAdvance(t) + 24);
}

QLabel* dateLabel(int row, QWidget* parent)
{
    QLabel* l = new QLabel(langText(row), parent);
    l->setFixedSize(fitWidth(l->text()), 50);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QDateEdit* dateEdit(QWidget* parent)
{
    QDateEdit* e = new QDateEdit(Clock::now().date(), parent);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    QFont f(QStringLiteral("wenquanyi"));
    f.setPixelSize(30);
    e->setFont(f);
    e->setFixedSize(330, 50);
    e->setAlignment(Qt::AlignCenter);
    // The arrows sit on either side of the date, up on the right and down on the left; arg() fills
    // every %1, so they are as high as the edit.
    e->setStyleSheet(QStringLiteral("QDateEdit::up-button{subcontrol-origin:border;subcontrol-position:right;"
                                    "image: url(./images/right.png);width: %1px;height: %1px;}"
                                    "QDateEdit::down-button {subcontrol-origin:border;subcontrol-position:left;"
                                    "image: url(./images/left.png);width: %1px;height: %1px;}")
                         .arg(50));
    return e;
}

} // namespace

DateSeletDialog::DateSeletDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setStyleSheet(QStringLiteral("QRadioButton{font-size:33px;}QPushButton{font-size:33px;}QLabel{font-size:33px;}"));

    rangeGroup = new QButtonGroup(this);
    QLabel* time = dateLabel(kRowTime, this);
    const int days[5] = {1, 7, 30, 180, 365};
    QList<QRadioButton*> ranges;
    int rowWidth = time->width();
    for (int id = 0; id < 6; ++id) {
        QRadioButton* b = new QRadioButton(id == 0 ? langText(kRowCustom) : langText(kRowDays).arg(days[id - 1]), this);
        b->setFixedSize(fitWidth(b->text()) + 30, 50);
        // The ids are the contract with updateDate: 0 is custom, and id n shows days[n - 1], so id
        // 3 reads 30.
        rangeGroup->addButton(b, id);
        ranges << b;
        // With each text at its minimum the sum is 160 + 6 * (190 + 6) = 1336, so a single row
        // needs a screen at least 1376 wide.
        rowWidth += b->width() + 6;
    }
    // The label and the six ranges in one row where the screen holds them; on a smaller screen
    // (1024 wide) the ranges in two rows of three beside the label.
    const int perRow = rowWidth + 40 <= gShowW ? 6 : 3;
    QGridLayout* row1 = new QGridLayout();
    row1->addWidget(time, 0, 0, Qt::AlignRight | Qt::AlignTop);
    for (int id = 0; id < 6; ++id)
        row1->addWidget(ranges[id], id / perRow, 1 + id % perRow);

    startDateEdit = dateEdit(this);
    endDateEdit = dateEdit(this);
    QHBoxLayout* row2 = new QHBoxLayout();
    row2->addWidget(dateLabel(kRowStart, this));
    row2->addWidget(startDateEdit);
    QHBoxLayout* row3 = new QHBoxLayout();
    row3->addWidget(dateLabel(kRowEnd, this));
    row3->addWidget(endDateEdit);

    QPushButton* confirm = new QPushButton(langText(kRowConfirm), this);
    confirm->setFixedSize(fitWidth(confirm->text()), 50);
    QPushButton* cancel = new QPushButton(langText(kRowCancel), this);
    cancel->setFixedSize(fitWidth(cancel->text()), 50);
    connect(confirm, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    QHBoxLayout* row4 = new QHBoxLayout();
    row4->addWidget(confirm);
    row4->addWidget(cancel);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(row1);
    layout->addLayout(row2);
    layout->addLayout(row3);
    layout->addLayout(row4);

    // A click by the user and click() in code both arrive here; setChecked() would not. rangeMode
    // is set first because updateDate reads it.
    connect(rangeGroup, QOverload<int>::of(&QButtonGroup::buttonClicked), this, [this](int id) {
        rangeMode = id;
        updateDate();
    });
    // Clicking button 0 sets rangeMode to 0, and updateDate then returns at once, so the date just
    // entered stays. Further edits find 0 and do nothing.
    auto handEdit = [this] {
        if (rangeMode != 0)
            rangeGroup->button(0)->click();
    };
    connect(startDateEdit, &QDateEdit::dateChanged, this, handEdit);
    connect(endDateEdit, &QDateEdit::dateChanged, this, handEdit);

    // Has to follow the connections: the click sets rangeMode to 1 and both dates to today.
    rangeGroup->button(1)->click();
}

void DateSeletDialog::updateDate()
{
    if (rangeMode == 0)
        return;
    const QDate today = Clock::now().date();
    QDate start = today;
    switch (rangeMode) {
    case 1: start = today.addDays(-1); break;
    case 2: start = today.addDays(-7); break;
    case 3: start = today.addMonths(-1); break;
    case 4: start = today.addMonths(-6); break;
    case 5: start = today.addYears(-1); break;
    default: break;
    }
    // Without the block setDate would emit dateChanged, and handEdit would switch the choice just
    // made back to custom.
    startDateEdit->blockSignals(true);
    endDateEdit->blockSignals(true);
    endDateEdit->setDate(today);
    // Both ends count, so the start moves on by one day: with mode 2 on 10 March, 3 March becomes
    // 4 March, and 4 to 10 March are seven days.
    startDateEdit->setDate(start.addDays(1));
    startDateEdit->blockSignals(false);
    endDateEdit->blockSignals(false);
    update();
}

// ExportResultWorker::work parses this same format, so the two have to change together.
QPair<QString, QString> DateSeletDialog::getDays()
{
    return {startDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")),
            endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"))};
}
