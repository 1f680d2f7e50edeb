#pragma once
// Whether the calling thread keeps serving its events: a 10 ms timer counting its ticks and the
// longest gap between two of them, for tests that run a slow operation against a slowed fake.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace mmtest {

class ThreadTicks {
public:
    ThreadTicks()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 elapsed() const { return m_clock.elapsed(); }
    qint64 longestGap() const { return m_longest; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0;
    int m_ticks = 0;
};

} // namespace mmtest
