#pragma once
// The mutation fuzzer over a taught set-up: each trial mutates the taught folder, reads it as a
// byte-for-byte reader would (whatisread.h) and judges the frame with a part left in the mould
// as the appliance does (taughtrig.h). The oracle knows only what the scene earned: the taught
// set-up judges that frame NG, so a mutation may leave it NG or not judged, never OK. Whether the
// mutation changed what is read only sorts the counts: a mutation that changed nothing read may
// judge as the original did, which is NG as well.
#include "setupmutation.h"
#include "taughtrig.h"

#include <QMap>
#include <QString>
#include <QVector>
#include <functional>

namespace setupfuzz {

struct Trial {
    Mutation mutation;
    bool applied = false;
    QString notApplied;      // why a step could not be made
    bool changedRead = false;
    QString changes;         // what the reader sees differ, for a report
    Judgement judgement;
    bool escaped() const { return applied && judgement.releases(); }
};

struct Counts {
    int tried = 0, notApplied = 0, changedRead = 0;
    int notJudged = 0;       // every detection the cycle runs: not judged
    int judgedNg = 0;        // a changed set-up judged (NG, by the scene): the reader did not see it
    int unchangedAsBefore = 0;
    int escapes = 0;
    void add(const Trial& t);
    Counts& operator+=(const Counts& o);
};

class SetupFuzzer {
public:
    // Teaches the set-up once per process (the folder and frames are kept for later fuzzers).
    // WithoutProof: the same folder as an older PARAM.db holds it, without the proof its saves
    // write now (table setupproof dropped): only the checks of what the editor writes read it.
    enum class Proof { Saved, WithoutProof };
    explicit SetupFuzzer(Proof proof = Proof::Saved);

    // The folder the mutations start from.
    const Files& taught() const { return m_source->taught(); }
    TaughtRig& rig() { return m_rig; }
    const MutationSource& source() const { return *m_source; }

    // One trial of mutation `m` on the frame with the part left.
    Trial run(const Mutation& m);
    // `count` trials of seed `seed` from index `first` (`stacked` > 0: that many mutations in
    // each); `each` hears every trial.
    QMap<QString, Counts> sweep(quint64 seed, int first, int count, int stacked = 0,
                                const std::function<void(int index, const Trial&)>& each = {});

    // The counts as a table, one line per kind and a total line.
    static QString table(const QMap<QString, Counts>& counts);

private:
    TaughtRig m_rig;
    Reading m_original;
    std::unique_ptr<MutationSource> m_source;
};

}  // namespace setupfuzz
