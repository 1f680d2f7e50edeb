/*
 * Runs mutated copies of a taught folder through a reader and a judge and sorts the outcomes. The
 * constructor gets the folder, builds the mutation source on it and keeps its reading as the
 * baseline. run applies one mutation, compares the new reading with that baseline and has the rig
 * judge the result. sweep draws mutations by index and adds each trial to the counts of its kind,
 * which table lays out as text.
 */
#include "setupfuzzer.h"

#include <QStringList>

namespace setupfuzz {

namespace {

// The taught folder, taught once per process.
Files& taughtOnce()
{
    static Files files;
    return files;
}

}  // namespace

// A trial ends as not applied, reading unchanged or reading changed. Escapes are counted before
// the last two part, so they show for either.
void Counts::add(const Trial& t)
{
    ++tried;
    if (!t.applied) {
        ++notApplied;
        return;
    }
    if (t.escaped())
        ++escapes;
    if (!t.changedRead) {
        bool asBefore = true;
        for (int d = 0; d < Judgement::kMax; ++d)
            asBefore = asBefore && t.judgement.verdict[d] == (d < kDetections ? Verdict::NG : Verdict::NotRun);
        unchangedAsBefore += asBefore;
        return;
    }
    ++changedRead;
    // Verdicts NG, NotJudged and NotRun together make allNotJudged false and anyJudged true, so
    // such a trial counts as judgedNg unless it escaped.
    bool allNotJudged = true, anyJudged = false;
    for (Verdict v : t.judgement.verdict) {
        allNotJudged = allNotJudged && (v == Verdict::NotJudged || v == Verdict::NotRun);
        anyJudged = anyJudged || v == Verdict::NG || v == Verdict::OK;
    }
    if (allNotJudged && !t.judgement.releases())
        ++notJudged;
    else if (anyJudged && !t.escaped())
        ++judgedNg;
}

// A counter added to Counts needs a line here too, or the total row of table leaves it at 0.
Counts& Counts::operator+=(const Counts& o)
{
    tried += o.tried;
    notApplied += o.notApplied;
    changedRead += o.changedRead;
    notJudged += o.notJudged;
    judgedNg += o.judgedNg;
    unchangedAsBefore += o.unchangedAsBefore;
    escapes += o.escapes;
    return *this;
}

SetupFuzzer::SetupFuzzer(Proof proof)
{
    Files& cached = taughtOnce();
    if (cached.isEmpty())
        cached = m_rig.teach();
    else
        m_rig.judge(cached, kPartFrame);  // the camera's frames, as the view takes them
    const cv::Mat frames[3] = {m_rig.frame(0), m_rig.frame(1), m_rig.frame(2)};
    m_source = std::make_unique<MutationSource>(cached, frames, m_rig.scratchDir());
    if (proof == Proof::WithoutProof) {
        Mutation older;
        Step drop;
        drop.op = Step::DropTable;
        drop.table = QStringLiteral("setupproof");
        older.steps << drop;
        Files files;
        QString why;
        if (m_source->apply(older, &files, &why))
            m_source = std::make_unique<MutationSource>(files, frames, m_rig.scratchDir());
    }
    // Read from the source and not from the cache, so that a folder with the table dropped is
    // compared with itself.
    m_original = readWhole(m_source->taught(), m_rig.scratchDir());
}

Trial SetupFuzzer::run(const Mutation& m)
{
    Trial t;
    t.mutation = m;
    Files files;
    // An empty mutation would apply without error and pass as an unchanged trial, so it is turned
    // away first.
    t.applied = !m.steps.isEmpty() && m_source->apply(m, &files, &t.notApplied);
    if (m.steps.isEmpty())
        t.notApplied = QStringLiteral("no step drawn");
    if (!t.applied)
        return t;
    const Reading reading = readWhole(files, m_rig.scratchDir());
    t.changedRead = reading != m_original;
    if (t.changedRead)
        t.changes = reading.differences(m_original);
    t.judgement = m_rig.judge(files, kPartFrame);
    return t;
}

// A trial is drawn from seed and index alone, so a range can be run in parts: first 100 and count
// 50 cover 100 to 149.
QMap<QString, Counts> SetupFuzzer::sweep(quint64 seed, int first, int count, int stacked,
                                         const std::function<void(int, const Trial&)>& each)
{
    QMap<QString, Counts> counts;
    for (int i = first; i < first + count; ++i) {
        const Mutation m = stacked > 0 ? m_source->drawStacked(seed, i, stacked) : m_source->draw(seed, i);
        const Trial t = run(m);
        counts[QLatin1String(kindName(m.kind))].add(t);
        if (each)
            each(i, t);
    }
    return counts;
}

QString SetupFuzzer::table(const QMap<QString, Counts>& counts)
{
    QStringList lines;
    const QString format = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8");
    // A negative width pads on the right, a positive one on the left. The header line below has to
    // keep the same widths.
    auto line = [&](const QString& name, const Counts& c) {
        return format.arg(name, -36).arg(c.tried, 6).arg(c.notApplied, 7).arg(c.changedRead, 8).arg(c.notJudged, 10)
            .arg(c.judgedNg, 9).arg(c.unchangedAsBefore, 10).arg(c.escapes, 8);
    };
    lines << format.arg(QStringLiteral("mutation"), -36).arg(QStringLiteral("tried"), 6).arg(QStringLiteral("not made"), 7)
                 .arg(QStringLiteral("changed"), 8).arg(QStringLiteral("not judged"), 10).arg(QStringLiteral("judged NG"), 9)
                 .arg(QStringLiteral("same, NG"), 10).arg(QStringLiteral("escapes"), 8);
    Counts total;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        lines << line(it.key(), it.value());
        total += it.value();
    }
    lines << line(QStringLiteral("all"), total);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace setupfuzz
