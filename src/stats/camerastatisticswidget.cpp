/*
 * Builds and refills a view of production figures and hourly charts for one camera and detection
 * choice, and the tab set holding one view per detection. The constructor picks one of two
 * arrangements by StatisticsWidget::compact(); both leave the same nine label and two chart
 * pointers set, which updateData relies on. The view keeps no counts of its own: a refill reads
 * them from the ResStatisticsParam singleton. showEvent refills a view as it appears, so the tab
 * set refreshes only its current tab.
 */
#include "stats/camerastatisticswidget.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "stats/histogram.h"
#include "stats/resstatisticsparam.h"
#include "stats/statisticswidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Row numbers handed to langText for titles and captions; they are not contiguous, so each is
// spelled out.
enum CameraStatRow {
    kRowOkTotal = 542,
    kRowMorning = 545,
    kRowNight = 546,
    kRowTotal = 547,
    kRowDay = 587,
    kRowPassRate = 588,
};

QLabel* statLabel(const QString& t, int w, int h, QWidget* parent, bool value = false)
{
    QLabel* l = new QLabel(t, parent);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(27);
    l->setFont(font);
    l->setFixedSize(w, h);
    if (value) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("color:green;"));
    }
    return l;
}

// One figure block: title, then inspections, OK count and pass rate, each caption over value.
QVBoxLayout* block(int titleRow, QLabel*& total, QLabel*& ok, QLabel*& rate, QWidget* parent)
{
    QVBoxLayout* col = new QVBoxLayout();
    col->setSpacing(3);
    col->addWidget(statLabel(langText(titleRow), 150, 50, parent));
    const int captions[3] = {kRowTotal, kRowOkTotal, kRowPassRate};
    // Addresses of the caller's pointers, so the labels created in the loop land in the widget's
    // own members.
    QLabel** values[3] = {&total, &ok, &rate};
    for (int i = 0; i < 3; ++i) {
        QLabel* caption = statLabel(langText(captions[i]), 120, 35, parent);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        col->addWidget(caption);
        *values[i] = statLabel(QStringLiteral("0"), 120, 35, parent, true);
        col->addWidget(*values[i]);
    }
    col->addStretch();
    return col;
}

// The figures of a smaller page (1024 x 768): one row per shift, its title, then each caption
// beside its value, so that the charts below get the view's whole width (a 12-hour shift's bars
// 30 px wide, room for three-digit counts over them).
QGridLayout* figureRows(QLabel* (&values)[3][3], QWidget* parent)
{
    QGridLayout* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    const int titles[3] = {kRowMorning, kRowNight, kRowDay};
    const int captions[3] = {kRowTotal, kRowOkTotal, kRowPassRate};
    // Each label as wide as its text; a value 100 px ("98.56%", six digits).
    const auto fitted = [](QLabel* l) {
        // Measured after statLabel has set the font, since the width depends on it; this replaces
        // the width passed there.
        l->setFixedWidth(l->fontMetrics().horizontalAdvance(l->text()) + 8);
        return l;
    };
    for (int s = 0; s < 3; ++s) {
        grid->addWidget(fitted(statLabel(langText(titles[s]), 150, 35, parent)), s, 0);
        for (int k = 0; k < 3; ++k) {
            QLabel* caption = fitted(statLabel(langText(captions[k]), 120, 35, parent));
            caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Column 0 holds the title, then pairs follow: k = 1 puts its caption in column 3 and
            // its value in column 4.
            grid->addWidget(caption, s, 1 + 2 * k);
            values[s][k] = statLabel(QStringLiteral("0"), 100, 35, parent, true);
            grid->addWidget(values[s][k], s, 2 + 2 * k);
        }
    }
    // The empty column 7 takes the spare width, keeping the pairs together at the left.
    grid->setColumnStretch(7, 1);
    return grid;
}

} // namespace

CameraStatisticsWidget::CameraStatisticsWidget(int cam, int det, QWidget* parent)
    : QWidget(parent), detect(det), camera(cam)
{
    if (StatisticsWidget::compact()) {
        // Indexed by shift, then figure (total, OK, rate); figureRows fills all nine before they
        // are copied to the members.
        QLabel* values[3][3];
        QVBoxLayout* layout = new QVBoxLayout(this);
        layout->setSpacing(5);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addLayout(figureRows(values, this));
        morningTotalLabel = values[0][0], morningOkLabel = values[0][1], morningRateLabel = values[0][2];
        nightTotalLabel = values[1][0], nightOkLabel = values[1][1], nightRateLabel = values[1][2];
        dayTotalLabel = values[2][0], dayOkLabel = values[2][1], dayRateLabel = values[2][2];
        // With the size limits lifted and equal stretch, both charts share the height left under
        // the figures.
        for (Histogram** chart : {&morningChart, &nightChart}) {
            *chart = new Histogram(this, {}, {}, {});
            (*chart)->setMinimumSize(0, 0);
            (*chart)->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            (*chart)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(*chart, 1);
        }
        // The widget already has its layout here; the wide arrangement below would install a
        // second one.
        return;
    }
    QVBoxLayout* blocks = new QVBoxLayout();
    blocks->setSpacing(1);
    blocks->addLayout(block(kRowMorning, morningTotalLabel, morningOkLabel, morningRateLabel, this));
    blocks->addLayout(block(kRowNight, nightTotalLabel, nightOkLabel, nightRateLabel, this));
    blocks->addLayout(block(kRowDay, dayTotalLabel, dayOkLabel, dayRateLabel, this));
    blocks->addStretch();

    morningChart = new Histogram(this, {}, {}, {});
    morningChart->setFixedHeight(420);
    nightChart = new Histogram(this, {}, {}, {});
    nightChart->setFixedHeight(420);
    QVBoxLayout* charts = new QVBoxLayout();
    charts->setSpacing(5);
    charts->addWidget(morningChart);
    charts->addWidget(nightChart);
    charts->addStretch();

    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(blocks);
    layout->addLayout(charts);
    layout->addStretch();
}

QString CameraStatisticsWidget::passRate(int ok, int ng)
{
    // Avoids dividing by zero when nothing was inspected.
    if (ok + ng <= 0)
        return QStringLiteral("--");
    // 100.0 forces floating-point division; 70 OK and 1 NG give 98.59%, while all OK gives 100%
    // without decimals.
    return QString::number(ok * 100.0 / (ok + ng), 'g', 4) + QLatin1Char('%');
}

void CameraStatisticsWidget::updateData()
{
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    QLabel* totals[3] = {morningTotalLabel, nightTotalLabel, dayTotalLabel};
    QLabel* oks[3] = {morningOkLabel, nightOkLabel, dayOkLabel};
    QLabel* rates[3] = {morningRateLabel, nightRateLabel, dayRateLabel};
    // Shift index 0 is morning, 1 night and 2 the whole day; the arrays above must keep that
    // order.
    for (int s = 0; s < 3; ++s) {
        const int ok = model->getCount(s, true, camera, detect);
        const int ng = model->getCount(s, false, camera, detect);
        totals[s]->setText(QStringLiteral("%1").arg(ok + ng));
        oks[s]->setText(QStringLiteral("%1").arg(ok));
        rates[s]->setText(passRate(ok, ng));
        // Green is the colour of OK: a rate below 100 % is not shown in it.
        rates[s]->setStyleSheet(ng > 0 ? QStringLiteral("color:#c62828;") : QStringLiteral("color:green;"));
    }
    // Only the two shifts have charts, so this loop stops before index 2.
    Histogram* charts[2] = {morningChart, nightChart};
    for (int s = 0; s < 2; ++s) {
        charts[s]->modifyDataAxisY(model->getRes(s, true, camera, detect), model->getRes(s, false, camera, detect));
        charts[s]->modifyDataAxisX(model->getShiftTimeList(s));
    }
    update();
}

void CameraStatisticsWidget::showEvent(QShowEvent* e)
{
    // Tabs in the background are skipped by CamereaTabWidget::updateData, so a view catches up
    // here when it is shown.
    updateData();
    QWidget::showEvent(e);
}

CamereaTabWidget::CamereaTabWidget(int camera, QStringList names, QWidget* parent)
    : QTabWidget(parent)
{
    // The limit of 9 matches the size of views; further names get no tab.
    for (int k = 1; k <= names.size() && k <= 9; ++k) {
        // Puts the summary first: k = 1 gives detection 8, k = 2 gives 0 and k = 9 gives 7.
        views[k - 1] = new CameraStatisticsWidget(camera, (k + 7) % 9, this);
        addTab(views[k - 1], names.at(k - 1));
    }
}

void CamereaTabWidget::updateData()
{
    const int i = currentIndex();
    // currentIndex() is -1 while there are no tabs.
    if (i >= 0 && i < 9 && views[i])
        views[i]->updateData();
}
