// Counts machine cycles and rolls statistics days over as fast as the day files take them,
// until it is killed, or until it has closed --closes days (then it saves and ends).
// Time is the wall clock (set with faketime) plus --step seconds per save, three cycles each (none
// in the save that closes a day: they would belong to the next one). Before each save
// is handed over it prints
//   save <date> <cycles this run counted into that day> <now, seconds since the epoch>
//   close <date>            when that save closes the day
#include "core/globals.h"
#include "core/uitext.h"
#include "platform/sys/clock.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/resstatisticsparam.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 stepSeconds = 16000;
    int closesWanted = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--step"))
            stepSeconds = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--closes"))
            closesWanted = args.at(i + 1).toInt();
    }
    fillLanguageTable();
    numCamera = 2;
    gDNum = 2;
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    model->init(QStringLiteral("default"), 2);
    std::printf("ready\n");
    std::fflush(stdout);

    QHash<QString, int> counted;
    int closes = 0;
    quint64 cycles = 0;
    // The clock moves on only once the database thread has taken the last save, as it does
    // when saves are a minute apart: every day is saved several times before it closes.
    std::atomic<int> handedOver{0};
    std::atomic<int> done{0};
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (done.load() != handedOver.load())
            return;
        Clock::advanceMs(stepSeconds * 1000);
        const QString date = model->getCurDBDate();
        const qint64 now = Clock::now().toSecsSinceEpoch();
        const bool closing = Clock::now() >= model->dayEnd();
        // Cycles after the day's end belong to the next day: the closing save counts none.
        for (int i = 0; i < 3 && !closing; ++i) {
            ++cycles;
            model->addRecord(0, 0, {true, cycles % 7 != 0}, false);
            model->addRecord(1, 0, {true, true}, true);
            ++counted[date];
        }
        std::printf("save %s %d %lld\n", qPrintable(date), counted.value(date), now);
        if (closing)
            std::printf("close %s\n", qPrintable(date));
        std::fflush(stdout);
        ++handedOver;
        model->checkDate();
        QMetaObject::invokeMethod(model->db, [&done] { ++done; }, Qt::QueuedConnection);
        if (closing && closesWanted > 0 && ++closes >= closesWanted) {
            tick.stop();
            model->saveNowBlocking();
            app.quit();
        }
    });
    tick.start();
    const int rc = app.exec();
    delete model;
    return rc;
}
