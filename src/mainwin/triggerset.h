#pragma once
// The frames of one external trigger. Under external triggering every camera takes a picture at
// the machine's signal, and the set of them acts as the trigger of a cycle. A set opens with the
// first frame that comes in, and it is taken when every camera has delivered into it, or once
// `bound` ms have passed since it opened: a camera that missed the signal is not waited for longer
// (its detection is judged NG, it has no picture of this cycle), and a frame of an older signal
// never completes a later set.
#include <QtGlobal>

namespace cycle {

struct TriggerSet {
    int bits = 0;          // bit k: camera k delivered into the set
    qint64 openedAt = -1;  // when its first frame came in (Clock::monotonicMs), -1 while empty

    // One pass of the cycle with `cameras` cameras: those in `delivered` (bit k: camera k) brought
    // a frame that came in at or after `now`. True when a set is taken in it, *moment = when that
    // set opened. A set that has waited `bound` ms is taken first, as it stands: this pass's frames
    // belong to a later signal and open the next set. Otherwise a set that every camera delivered
    // into is taken (with no camera, in every pass: there is nothing to wait for).
    bool pass(int cameras, int delivered, qint64 now, qint64 bound, qint64* moment)
    {
        const bool late = bits != 0 && now >= openedAt + bound;
        if (late)
            take(moment);
        if (delivered != 0 && bits == 0)
            openedAt = now;
        bits |= delivered;
        if (late)
            return true;
        const int all = (1 << qBound(0, cameras, 8)) - 1;
        if ((bits & all) != all)
            return false;
        take(moment);
        return true;
    }

private:
    void take(qint64* moment)
    {
        if (moment)
            *moment = openedAt;
        bits = 0;
        openedAt = -1;
    }
};

}  // namespace cycle
