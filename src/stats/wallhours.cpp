#include "stats/wallhours.h"

namespace WallHours {

QDateTime start(const QDate& date, int hour)
{
    // A skip lasts at most two hours; the clock shows a time again within them.
    for (int minutes = 0; minutes <= 120; minutes += 15) {
        const int m = hour * 60 + minutes;
        const QDateTime t = m < 24 * 60 ? QDateTime(date, QTime(m / 60, m % 60)) : QDateTime(date.addDays(1), QTime(0, 0));
        if (t.isValid() && index(t) >= index(date, hour))
            return t;
    }
    return QDateTime(date, QTime(hour, 0));
}

}
