// Microseconds per counted record with the statistics page on the current day (its visible view
// refilled from a fresh copy of the day at every record) and without the page showing it.
//   bench_stats [records]
#include "core/globals.h"
#include "core/uitext.h"
#include "platform/sys/clock.h"
#include "stats/resstatisticsparam.h"
#include "stats/statisticswidget.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// Mean wall time of one addRecord call, in microseconds. The model is not reset between calls, so
// each run adds to what the earlier ones left in it. The count is also the divisor, so it must be
// above zero.
double perRecordUs(ResStatisticsParam& m, int records)
{
    QList<bool> ok;
    // Eight flags, false at index 3 alone, so each record carries one failed result.
    for (int c = 0; c < 8; ++c)
        ok << (c != 3);
    QElapsedTimer t;
    t.start();
    // The first argument cycles 0 to 7 and the last is true on every eighth call: i = 7, 15, 23.
    for (int i = 0; i < records; ++i)
        m.addRecord(i % 8, 0, ok, i % 8 == 7);
    // For example, 8,000,000 ns over 4000 records gives 2.0.
    return t.nsecsElapsed() / 1000.0 / records;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform plugin on construction; a platform set
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 4000;
    QTemporaryDir dir;
    // Relative paths now resolve inside the temporary folder, which is deleted when main returns.
    QDir::setCurrent(dir.path());
    fillLanguageTable();
    numCamera = 8;
    gDNum = 8;

    ResStatisticsParam model;
    ResStatisticsParam::instance = &model;
    model.dayStart = quint32(Clock::now().toSecsSinceEpoch()) - 3600;
    model.detectCount = 8;
    for (int c = 0; c < 8; ++c)
        model.cameraCycleOk << true;
    for (const char* name : {"moldA", "moldB", "moldC"}) {
        CountGroup g;
        ResStatisticsParam::initStuCountGroup(g, QString::fromLatin1(name));
        model.live.groups << g;
    }
    model.curGroupName = QStringLiteral("moldB");

    QStringList names{QStringLiteral("All detect")};
    for (int d = 0; d < 8; ++d)
        names << QStringLiteral("D%1").arg(d + 1);
    StatisticsWidget page;
    StatisticsWidget::instance = &page;
    page.createWidget(names);
    // Both objects live in this thread, so these default connections call the slots directly,
    // inside the emitting call.
    QObject::connect(&page, &StatisticsWidget::sigUpdateRecord, &model, &ResStatisticsParam::slotUpdateRecord);
    QObject::connect(&model, &ResStatisticsParam::sigLoadFinish, &page, &StatisticsWidget::slotUpdateRecord);

    perRecordUs(model, records / 10);  // warm up
    const double without = perRecordUs(model, records);
    page.show();
    // Handles the pending show events before the page's state is checked.
    app.processEvents();
    if (!page.showsCurrentDay()) {
        std::fprintf(stderr, "bench_stats: the page does not show the current day\n");
        return 1;
    }
    const double with = perRecordUs(model, records);
    std::printf("bench_stats: %d records, 8 cameras x 8 detections, 3 groups\n", records);
    std::printf("  page not on the current day: %.1f us per record\n", without);
    std::printf("  page on the current day:     %.1f us per record\n", with);
    std::printf("  ratio: %.1f\n", with / without);
    // Cleared while both objects still exist; as locals they are destroyed on return, the page
    // before the model.
    StatisticsWidget::instance = nullptr;
    ResStatisticsParam::instance = nullptr;
    return 0;
}
