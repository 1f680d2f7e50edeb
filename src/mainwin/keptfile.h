#pragma once
// What withholds the board's outputs through a restart, as the kept file (nglatch.json) holds it:
// its one writer and its one reader, side by side, so that what is read is exactly what was
// written. Anything else (a key of another type, a key or a shape the writer never writes, an
// empty file, a value out of the set-up's range) is not read at all: the reader says why, and the
// start takes it as doubt (every output some detection withholds stays withheld).
//
// The file, an object of the keys that hold something (none: no file):
//   "detect": d, "cameras": [k, ...]      a latched NG (ascending cameras, at least one)
//   "pictures": {"k": "<path>", ...}       beside it: the picture each NG camera was judged on
//   "recheck": {"detect", "cameras", "left"}  an NG waiting for its automatic re-check
//   "limit": true, "stop": true, "check": true   the production limit, a stop that cuts, templates
//                                          not yet checked
//   "cycle": {"outputs": [n, ...], "detects": [d, ...]}   a cycle under way: the outputs it
//                                          withholds to the verdicts of those detections
//   "behind": {"outputs": [n, ...], "detects": [d, ...]}  a stage the machine signalled under
//                                          a latch, set aside behind it: the outputs it holds and
//                                          its detections, judged once the latch's release and the
//                                          detections that release chains are over (so kept on
//                                          after the release, until that chain ends)
#include "core/outputword.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace keptfile {

struct State {
    int latchDetect = -1;
    unsigned latchCameras = 0;
    QMap<int, QString> pictures;  // by camera of the latch
    int reCheckDetect = -1;
    unsigned reCheckCameras = 0;
    int reCheckLeft = 0;
    bool limit = false;
    bool stop = false;
    bool check = false;
    boardout::Outputs cycleOutputs = 0;
    unsigned cycleDetects = 0;  // bit d: detection d under way
    boardout::Outputs behindOutputs = 0;  // a stage set aside behind a latch, until its chain is over
    unsigned behindDetects = 0;           // bit d: detection d of that stage

    bool operator==(const State& o) const;
};

// What the set-up allows: a value beyond it was written for another set-up.
struct Limits {
    int detections = 8;
    int cameras = 8;
    boardout::Outputs cycleOutputs = boardout::kWordMask;  // the outputs a cycle can withhold
    bool stagesBehind = true;  // the function sets a stage with outputs of its own aside behind a latch
};

// The file's bytes; empty when nothing is kept (the file goes).
QByteArray write(const State& s);
// The state, when bytes are exactly what write() makes of a state within `limits`; else none, and
// *why says what does not read.
std::optional<State> read(const QByteArray& bytes, const Limits& limits, QString* why);

}  // namespace keptfile
