#pragma once
// What stands in for the set-up the operator taught, per camera and detection; while something
// does, that detection is not judged: every mould is NG.
//
// The shipped set-up standing in for a damaged PARAM.db judges nothing the operator taught (no
// areas). The state outlives a restart in a small file beside PARAM.db, "PARAM.db.standin" (the
// set-aside file's name, the identity of the PARAM.db laid, and the detections whose areas the
// operator has saved since), and ends for a camera's detection when the operator saves its areas
// from the editor, or for all when PARAM.db is another file than the one laid (a parameter group
// was restored).
//
// A change of the operator's data that the start-up could neither finish nor undo (a parameter
// group restore cut and its journal damaged) leaves no set-up the operator taught in place: no
// detection is judged for the rest of the run.
#include <QString>

namespace setupstandin {

// The shipped copy has just been laid as PARAM.db in place of the damaged one, set aside as
// setAsidePath. False when the state could not be kept on disk (it holds for this run all the same).
bool begin(const QString& setAsidePath);
// At start-up: takes up the state of an earlier run while PARAM.db is still the file laid then;
// forgets it (and its file) otherwise. True while the stand-in holds for some detection.
bool resume();
// The operator's own areas of these detections (bit d of `detections`) of camera `camera` are
// saved in PARAM.db: the stand-in ends for them, the other detections and cameras keep it.
void end(int camera, unsigned detections);
// The set-aside file's name while the stand-in holds for some detection, else empty.
QString setAsideName();

// A change of kind `kind` about `subject` could not be finished or undone at start-up (why).
void holdForStuckChange(const QString& kind, const QString& subject, const QString& why);
bool stuckChange();

// Why detection d of camera `camera` is not judged on what stands in, in the operator's language;
// empty when the operator's own set-up is in place for it.
QString standsInFor(int camera, int d);

// Forgets this run's state (tests).
void reset();

}  // namespace setupstandin
