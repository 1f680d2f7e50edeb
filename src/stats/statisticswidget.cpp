#include "stats/statisticswidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "stats/camerastatisticswidget.h"
#include "stats/resstatisticsparam.h"
#include "stats/statsfiles.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include "stats/statisticsrows.h"
#include <QListView>
#include <QListWidget>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace {

enum Row {
    kRowReturn = 58,
    kRowSaveQuestion = 234,
    kRowExport = 326,
    kRowAllCamera = 585,
    kRowCamera = 586,
    kRowMorningFrom = 738,
    kRowTo = 739,
    kRowNightFrom = 740,
};

QFont pageFont(int pixels)
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(pixels);
    return f;
}

// A label of the shift rows: as wide as its text needs, at least minWidth.
QLabel* statRowLabel(int row, int minWidth, QWidget* parent)
{
    QLabel* l = new QLabel(langText(row), parent);
    l->setFont(pageFont(33));
    l->setFixedSize(qMax(minWidth, QFontMetrics(l->font()).horizontalAdvance(l->text()) + 8), 50);
    return l;
}

ResStatisticsParam* model()
{
    return ResStatisticsParam::getInstance();
}

} // namespace

StatisticsWidget* StatisticsWidget::instance = nullptr;

StatisticsWidget* StatisticsWidget::getInstance()
{
    if (!instance)
        instance = new StatisticsWidget(nullptr);
    return instance;
}

StatisticsWidget::StatisticsWidget(QWidget* parent)
    : QWidget(parent)
{
    exportIdle = true;
    setFixedSize(pageSize());
    setupExport();
    setStyleSheet(QStringLiteral("StatisticsWidget{background-color: #FFFFFF;background: #FFFFFF;}"
                                 "QListWidget {font-size:22px;}QListWidget::item { height: 50px; }"));
    setAttribute(Qt::WA_StyledBackground);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    hide();
}

QSize StatisticsWidget::pageSize()
{
    return QSize(1920, 1080).boundedTo(QSize(gShowW > 0 ? gShowW : 1920, gShowH > 0 ? gShowH : 1080));
}

bool StatisticsWidget::compact()
{
    return pageSize() != QSize(1920, 1080);
}

StatisticsWidget::~StatisticsWidget()
{
    teardownExport();
    if (instance == this)
        instance = nullptr;
}

ComboBox* StatisticsWidget::hourBox(int hour)
{
    ComboBox* box = new ComboBox(this);
    box->setFixedSize(100, 50);
    box->setFont(pageFont(33));
    box->setItemHeight(40);
    for (int h = 0; h < 24; ++h)
        box->addItem(QString::number(h), h);
    box->setCurrentIndex(hour);
    return box;
}

void StatisticsWidget::createWidget(QStringList detectNames)
{
    // On a smaller page the day list keeps 150 px (its dates whole), the tabs take the rest, below
    // the two rows of choices and buttons; tab bars that do not hold all their tabs get arrows a
    // finger can press.
    const bool small = compact();
    constexpr int kDayListWidth = 150, kTopRows = 2 * 50 + 6;
    const int w = small ? width() - 20 - kDayListWidth - 6 : (width() / 11) * 10 - 2;
    const int h = small ? height() - 20 - kTopRows - 6 : 980;
    const QString arrows = small ? QStringLiteral("QTabBar::scroller{width:100px;}") : QString();
    cameraTabs = new QTabWidget(this);
    cameraTabs->setFixedSize(w, h);
    cameraTabs->setStyleSheet(QStringLiteral("QTabBar::tab {   width: 200px;   height: 50px;   font-size: 25px;}"
                                             "QTabBar::tab:selected {    background: #c86400;    color: white;}")
                              + arrows);
    for (int i = 0; i <= numCamera && i < 9; ++i) {
        CamereaTabWidget* page = new CamereaTabWidget((i + 8) % 9, detectNames, this);
        if (!small)
            page->setFixedSize(w, h);  // on a smaller page the tabs' room below their bar
        page->setStyleSheet(QStringLiteral("QTabBar::tab{width: 230px; height: 50px; font-size: 25px;}") + arrows);
        cameraPages[i] = page;
        cameraTabs->addTab(page, i == 0 ? langText(kRowAllCamera) : langText(kRowCamera).arg(i));
        connect(page, &QTabWidget::currentChanged, this, [this] { refreshView(); });
    }
    connect(cameraTabs, &QTabWidget::currentChanged, this, [this] { refreshView(); });

    dayList = new QListWidget(this);
    dayList->setFixedHeight(h);
    if (small)
        dayList->setFixedWidth(kDayListWidth);
    connect(dayList, &QListWidget::itemClicked, this, &StatisticsWidget::UpdateRecord);

    groupBox = new ComboBox(this);
    groupBox->setFixedSize(300, 50);
    groupBox->setFont(pageFont(33));
    if (groupBox->listView)
        groupBox->listView->setFont(pageFont(33));
    groupBox->setItemHeight(50);
    connect(groupBox, &QComboBox::currentTextChanged, this, &StatisticsWidget::groupPicked);

    ResStatisticsParam* m = model();
    auto shiftRow = [this](int fromRow, ComboBox*& start, int startHour, ComboBox*& end, int endHour) {
        QHBoxLayout* row = new QHBoxLayout();
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        QLabel* from = statRowLabel(fromRow, 125, this);
        QLabel* to = statRowLabel(kRowTo, 50, this);
        to->setAlignment(Qt::AlignCenter);
        start = hourBox(startHour);
        end = hourBox(endHour);
        row->addWidget(from, 0, Qt::AlignRight);
        row->addWidget(start, 0, Qt::AlignLeft);
        row->addWidget(to, 0, Qt::AlignRight);
        row->addWidget(end, 0, Qt::AlignLeft);
        row->addStretch();
        return row;
    };
    QHBoxLayout* morningRow = shiftRow(kRowMorningFrom, morningStartBox, m->morningsStart, morningEndBox, m->morningsEnd);
    QHBoxLayout* nightRow = shiftRow(kRowNightFrom, nightStartBox, m->nightStart, nightEndBox, m->nightEnd);

    // The buttons are narrower than the shift rows' room needs them to be: at 300 pixels the top
    // row overran the page and the shift labels ran under their hour choices.
    ColorButton* returnButton = new ColorButton(langText(kRowReturn), this, 3);
    returnButton->setFixedSize(200, 50);
    connect(returnButton, &QPushButton::clicked, this, &StatisticsWidget::SlotConfirm);
    ColorButton* exportButton = new ColorButton(langText(kRowExport), this, 3);
    exportButton->setFixedSize(200, 50);
    connect(exportButton, &QPushButton::clicked, this, &StatisticsWidget::SlotExportData);

    QHBoxLayout* top = new QHBoxLayout();
    // Room for the longest texts of the four languages on the 1920-pixel page.
    top->setSpacing(30);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(groupBox);
    QHBoxLayout* shifts = top;
    if (small) {
        // The group and the buttons in the first row, the shift hours in the second.
        top->addStretch();
        top->addWidget(returnButton);
        top->addWidget(exportButton);
        shifts = new QHBoxLayout();
        shifts->setSpacing(30);
        shifts->setContentsMargins(0, 0, 0, 0);
    }
    shifts->addLayout(morningRow);
    shifts->addLayout(nightRow);
    if (!small) {
        top->addWidget(returnButton);
        top->addWidget(exportButton);
    }

    QHBoxLayout* middle = new QHBoxLayout();
    middle->addWidget(dayList);
    middle->addWidget(cameraTabs);

    // Over the charts, where the figures of a day that cannot be read would be.
    unreadableLabel = new QLabel(cameraTabs);
    unreadableLabel->setGeometry(20, 60, cameraTabs->width() - 40, 60);
    unreadableLabel->setAlignment(Qt::AlignCenter);
    unreadableLabel->setStyleSheet(QStringLiteral("color:#c00000;background-color:#FFFFFF;font-size:30px;"));
    unreadableLabel->hide();

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(top);
    if (shifts != top)
        layout->addLayout(shifts);
    layout->addLayout(middle);
    layout->addStretch();
}

void StatisticsWidget::showEvent(QShowEvent* e)
{
    initWidget();
    QWidget::showEvent(e);
}

void StatisticsWidget::initWidget()
{
    if (!dayList)
        return;
    ResStatisticsParam* m = model();
    morningStartBox->setCurrentIndex(m->morningsStart);
    morningEndBox->setCurrentIndex(m->morningsEnd);
    nightStartBox->setCurrentIndex(m->nightStart);
    nightEndBox->setCurrentIndex(m->nightEnd);
    updateList();
    updateGroupsList(true);
}

void StatisticsWidget::updateList()
{
    if (!dayList)
        return;
    if (dayList->count() > 0)
        dayList->clear();
    const QString current = model()->getCurDBDate();
    dayList->addItem(current);
    QStringList days;
    for (QString name : QDir(QStringLiteral("./ResStatistics"))
                            .entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                       QDir::Name)) {
        name.chop(3);
        days << name;
    }
    // A closed day waiting beside the live file for its archive folder is a day on the disk too.
    for (const QString& path : StatsFiles::waitingFiles(QStringLiteral(".")))
        days << StatsFiles::dateOfFile(path);
    days.sort();
    days.removeDuplicates();
    for (int i = days.size() - 1; i >= 0; --i) {
        // An archived part of the current day's date (the clock went back) is shown with it, in
        // row 0: each date is listed once.
        if (days.at(i) != current)
            dayList->addItem(days.at(i));
    }
    dayList->setCurrentRow(0);
    UpdateRecord(dayList->item(0));
}

void StatisticsWidget::UpdateRecord(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString path = QStringLiteral("%1//%2.db").arg(QDir(QStringLiteral("./ResStatistics")).absolutePath(), item->text());
    emit sigUpdateRecord(dayList->currentRow(), path);
}

void StatisticsWidget::updateGroupsList(bool block)
{
    if (!groupBox)
        return;
    if (block)
        groupBox->blockSignals(true);
    groupBox->clear();
    groupBox->addItems(model()->getGroups());
    model()->shownGroupName = groupBox->currentText();
    groupBox->blockSignals(false);
    if (showsCurrentDay())
        groupBox->setCurrentIndex(groupBox->findText(model()->getCurGroupName(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void StatisticsWidget::groupPicked(const QString& name)
{
    model()->shownGroupName = name;
    refreshView();
}

void StatisticsWidget::refreshView()
{
    if (!cameraTabs)
        return;
    const int i = cameraTabs->currentIndex();
    if (i >= 0 && i < 9 && cameraPages[i])
        cameraPages[i]->updateData();
}

void StatisticsWidget::slotUpdateRecord(bool ok)
{
    updateGroupsList(true);
    refreshView();
    // A day whose file cannot be read is said so over its figures, which are no counts of it.
    if (unreadableLabel) {
        QListWidgetItem* picked = dayList ? dayList->currentItem() : nullptr;
        unreadableLabel->setText(ok ? QString() : langText(statisticsrows::kRowDayUnreadable).arg(picked ? picked->text() : QString()));
        unreadableLabel->setVisible(!ok);
        unreadableLabel->raise();
    }
}

bool StatisticsWidget::showsCurrentDay() const
{
    return dayList && dayList->count() > 0 && dayList->currentRow() == 0;
}

void StatisticsWidget::checkUpdate()
{
    if (showsCurrentDay())
        refreshView();
}

void StatisticsWidget::SlotConfirm()
{
    QJsonObject json;
    json.insert(QStringLiteral("morningsStart"), morningStartBox->currentIndex());
    json.insert(QStringLiteral("morningsEnd"), morningEndBox->currentIndex());
    json.insert(QStringLiteral("nightStart"), nightStartBox->currentIndex());
    json.insert(QStringLiteral("nightEnd"), nightEndBox->currentIndex());
    ResStatisticsParam* m = model();
    if (m->checkParam(json)) {
        if (askBox(langText(kRowSaveQuestion))) {
            // Stored first: only hours the file holds reach the model, so that a restart continues
            // with the hours the page showed. A full disk leaves the model, the file and the
            // statistics day as they were; the page stays with the operator's choices, and
            // "Return" asks again once there is room.
            if (!m->saveConfigOf(json)) {
                tellBox(langText(statisticsrows::kRowShiftsNotSaved));
                return;
            }
            m->laodConfigFromJson(json);
            m->setCurGroup();
            m->checkDate();
        }
    }
    hide();
}
