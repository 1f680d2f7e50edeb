#pragma once
// The shipped set-up standing in for a damaged PARAM.db. It judges nothing the operator taught
// (no areas), so while it stands in no detection is judged: every mould is NG. The state outlives a
// restart in a small file beside PARAM.db, "PARAM.db.standin" (the set-aside file's name and the
// identity of the PARAM.db laid), and ends when the operator saves areas from the editor again,
// or when PARAM.db is another file than the one laid (a parameter group was restored).
#include <QString>

namespace setupstandin {

// The shipped copy has just been laid as PARAM.db in place of the damaged one, set aside as
// setAsidePath. False when the state could not be kept on disk (it holds for this run all the same).
bool begin(const QString& setAsidePath);
// At start-up: takes up the state of an earlier run while PARAM.db is still the file laid then;
// forgets it (and its file) otherwise. True while the stand-in holds.
bool resume();
// The operator's own set-up is in place again.
void end();
// The set-aside file's name while the stand-in holds, else empty.
QString setAsideName();

}  // namespace setupstandin
