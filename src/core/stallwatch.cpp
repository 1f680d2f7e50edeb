#include "core/stallwatch.h"

#include <QDebug>
#include <QTimer>

StallWatch::StallWatch(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kStallTickMs);
    connect(m_timer, &QTimer::timeout, this, &StallWatch::tick);
}

StallWatch* StallWatch::startFromEnvironment(QObject* parent)
{
    if (qEnvironmentVariableIsEmpty("MM_STALL_WATCH"))
        return nullptr;
    auto* watch = new StallWatch(parent);
    watch->start();
    qInfo().noquote() << "stall watch on: GUI-thread lateness above" << kStallLimitMs << "ms is logged";
    return watch;
}

void StallWatch::start()
{
    m_clock.start();
    m_last = 0;
    m_timer->start();
}

QString StallWatch::line(qint64 ms)
{
    return QStringLiteral("%1%2 ms").arg(QLatin1String(kStallLinePrefix)).arg(ms);
}

void StallWatch::tick()
{
    const qint64 now = m_clock.elapsed();
    const qint64 late = now - m_last - kStallTickMs;
    m_last = now;
    if (late > kStallLimitMs) {
        ++m_stalls;
        qWarning().noquote() << line(late);
    }
}
