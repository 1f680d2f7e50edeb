// A judgement reads the set-up the appliance saved, whole, or judges nothing: mutations of a
// taught program folder (PARAM.db, templates, ignore masks), each loaded and judged as the
// appliance does on a frame with a part left in the mould, never release it. A fixed seed set
// runs here (bench/setupfuzz runs thousands); every mutation that released the part once is a
// row of the table below.
#include "setupfuzzer.h"

#include <functional>
#include <gtest/gtest.h>
#include <iostream>

using namespace setupfuzz;

namespace {

// The seed set CI runs: every kind of mutation drawn about this many times per seed.
constexpr quint64 kSeeds[] = {95};
constexpr int kTrialsPerSeed = 3 * int(Kind::Count);

// A step on row `name` of `table`: `value` is the row's new value, or the other name (a row renamed,
// two rows or tables swapped).
Step step(Step::Op op, const QString& table, const QString& name, const QString& value = QString(), bool before = false)
{
    Step s;
    s.op = op;
    s.table = table;
    s.name = name;
    s.value = value;
    s.name2 = value;
    s.before = before;
    return s;
}

Step fileStep(Step::Op op, const QString& file, int frame = -1)
{
    Step s;
    s.op = op;
    s.file = file;
    s.frame = frame;
    return s;
}

Mutation of(std::initializer_list<Step> steps)
{
    Mutation m;
    for (const Step& s : steps)
        m.steps << s;
    return m;
}

class SetupFuzzTest : public ::testing::Test {
protected:
    void SetUp() override { fuzzer = std::make_unique<SetupFuzzer>(); }
    void TearDown() override { fuzzer.reset(); }
    // The taught folder judges the part NG and the clean mould OK in both detections.
    void expectPartNgCleanOk()
    {
        const Judgement part = fuzzer->rig().judge(fuzzer->taught(), kPartFrame);
        const Judgement clean = fuzzer->rig().judge(fuzzer->taught(), kOtherCleanFrame);
        for (int d = 0; d < kDetections; ++d) {
            EXPECT_EQ(part.verdict[d], Verdict::NG) << part.text().toStdString();
            EXPECT_EQ(clean.verdict[d], Verdict::OK) << clean.text().toStdString();
        }
    }
    std::unique_ptr<SetupFuzzer> fuzzer;
};

}  // namespace

// The fuzzer's ground: the taught set-up judges the part NG and the clean mould OK in both
// detections; without that an oracle of "never OK" would prove nothing.
TEST_F(SetupFuzzTest, TheTaughtSetUpJudgesThePartNgAndTheCleanMouldOk)
{
    ASSERT_FALSE(fuzzer->taught().isEmpty());
    EXPECT_TRUE(fuzzer->taught().contains(QStringLiteral("cammer11/template0.bmp")));
    EXPECT_TRUE(fuzzer->taught().contains(QStringLiteral("cammer12/template0.bmp")));
    EXPECT_TRUE(fuzzer->taught().contains(QStringLiteral("cammer12/ignorepoint.bmp")));
    expectPartNgCleanOk();
}

// A set-up taught on a 1920 x 1080 panel and started on a 1024 x 768 one judges as it did: its
// areas come over converted, on the part and nowhere else.
TEST_F(SetupFuzzTest, TheTaughtSetUpJudgesAlikeOnASmallerPanel)
{
    fuzzer->rig().judgeWidth = 1024;
    fuzzer->rig().judgeHeight = 768;
    expectPartNgCleanOk();
}

// The reader the oracle sorts by: the order rows are stored in changes nothing; a copy of a row, a
// value, a name, a byte of a file change what is read.
TEST_F(SetupFuzzTest, TheReaderSeesWhatIsStoredNotWhereItIs)
{
    const QString mask = QStringLiteral("cammer12/ignorepoint.bmp");
    Step reorder = step(Step::Reorder, QStringLiteral("cammer0"), QString());
    reorder.seed = 7;
    Step cut = fileStep(Step::Cut, mask);
    cut.length = fuzzer->taught().value(mask).size() - 1;
    const QString detect1 = fuzzer->source().valueOf(QStringLiteral("cammer0"), QStringLiteral("detect1"));
    const struct {
        const char* name;
        Mutation mutation;
        bool changes;
    } cases[] = {
        {"rows stored in another order", of({reorder}), false},
        {"a row and its copy", of({step(Step::InsertRow, QStringLiteral("cammer0"), QStringLiteral("detect1"), detect1)}), true},
        {"a value", of({step(Step::SetValue, QStringLiteral("sysparam"), QStringLiteral("isPswUsed"), QStringLiteral("1"))}), true},
        {"a name", of({step(Step::RenameRow, QStringLiteral("cammer0"), QStringLiteral("ROI1-0"), QStringLiteral("ROI1-9"))}), true},
        {"a mask's last byte", of({cut}), true},
    };
    const Reading before = readWhole(fuzzer->taught(), fuzzer->rig().scratchDir());
    for (const auto& c : cases) {
        Files files;
        QString why;
        ASSERT_TRUE(fuzzer->source().apply(c.mutation, &files, &why)) << c.name << ": " << why.toStdString();
        const Reading after = readWhole(files, fuzzer->rig().scratchDir());
        EXPECT_EQ(after != before, c.changes) << c.name << ": " << after.differences(before).toStdString();
    }
}

// The seed set: every kind of mutation, none releases the part. The counts are printed as the
// benchmark prints them.
TEST_F(SetupFuzzTest, AFixedSeedSetReleasesNothing)
{
    QMap<QString, Counts> all;
    QStringList escapes;
    for (quint64 seed : kSeeds) {
        const QMap<QString, Counts> counts = fuzzer->sweep(seed, 0, kTrialsPerSeed, 0, [&](int index, const Trial& t) {
            if (t.escaped())
                escapes << QStringLiteral("seed %1 index %2: %3 -> %4").arg(seed).arg(index).arg(t.mutation.text(), t.judgement.text());
        });
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            all[it.key()] += it.value();
    }
    std::cout << SetupFuzzer::table(all).toStdString() << std::endl;
    EXPECT_EQ(all.size(), int(Kind::Count)) << "every kind of mutation drawn";
    int changed = 0;
    for (const Counts& c : all) {
        EXPECT_LT(c.notApplied, c.tried) << "a kind whose every mutation could not be made";
        changed += c.changedRead;
    }
    EXPECT_GT(changed, kTrialsPerSeed / 2) << "most mutations change what is read";
    EXPECT_TRUE(escapes.isEmpty()) << escapes.join(QLatin1Char('\n')).toStdString();
}

// ---- Every mutation that once released the part, as a fixed case ----
// Each row names the detections whose stored set-up the mutation changes (bit 0 the product, bit 1
// the mould): those are not judged, and nothing is judged OK.

namespace {

constexpr unsigned kProduct = 1u << 0, kMould = 1u << 1;

struct Escape {
    const char* name;
    std::function<Mutation(const MutationSource&)> mutation;
    unsigned notJudged;
    // Not a state the editor or a view writes (a second row of a name, area rows beyond the count,
    // an image shorter than its header says): refused in a folder without the proof as well.
    bool neverWritten = false;
};

void PrintTo(const Escape& e, std::ostream* os) { *os << e.name; }

const QString kCammer0 = QStringLiteral("cammer0");

// Row `name` of table cammer0 as taught, with fields `i` and `j` (from 0) swapped, or field `i`
// replaced by `value`.
Mutation fieldsSwapped(const MutationSource& src, const QString& name, int i, int j)
{
    QStringList f = src.valueOf(kCammer0, name).split(QLatin1Char(' '));
    f.swapItemsAt(i, j);
    return of({step(Step::SetValue, kCammer0, name, f.join(QLatin1Char(' ')))});
}
Mutation fieldChanged(const MutationSource& src, const QString& name, int i, const QString& value)
{
    QStringList f = src.valueOf(kCammer0, name).split(QLatin1Char(' '));
    f[i] = value;
    return of({step(Step::SetValue, kCammer0, name, f.join(QLatin1Char(' ')))});
}

Mutation cutTo(const MutationSource& src, const QString& file, double fraction)
{
    Step s = fileStep(Step::Cut, file);
    s.length = qint64(fraction * src.taught().value(file).size());
    return of({s});
}

// The taught areas (table cammer0): ROI0-0 the product detection's rectangle over the part; the
// mould detection's ROI1-0 ring, ROI1-1 polygon, ROI1-2 ignore area and ROI1-3 rectangle over the
// part. Row fields: param3 param1 param2 type shape output n geometry.
const QString kMouldPart = QStringLiteral("ROI1-3");
const QString kProductPart = QStringLiteral("ROI0-0");
const QString kProductTemplate = QStringLiteral("cammer11/template0.bmp");
const QString kMouldTemplate = QStringLiteral("cammer12/template0.bmp");
const QString kMouldMask = QStringLiteral("cammer12/ignorepoint.bmp");
constexpr int kType = 3, kParam3 = 0, kX2 = 9;

const Escape kEscapes[] = {
    // The issue's.
    {"a second row of the mould's part area, a stray area first",
     [](const MutationSource&) { return of({step(Step::InsertRow, kCammer0, kMouldPart, QStringLiteral("3 25 100 0 1 0 0 20 20 300 200"), true)}); },
     kMould, true},
    {"the mould detection's area count 0, its area rows left",
     [](const MutationSource& src) { return fieldChanged(src, QStringLiteral("detect1"), 0, QStringLiteral("0")); }, kMould, true},
    {"two rows detect1, the one of count 0 first",
     [](const MutationSource&) { return of({step(Step::InsertRow, kCammer0, QStringLiteral("detect1"), QStringLiteral("0 0 0 0 0 0 0 0 0"), true)}); },
     kMould, true},
    {"the mould's part area turned into an ignore area",
     [](const MutationSource& src) { return fieldChanged(src, kMouldPart, kType, QStringLiteral("2")); }, kMould},
    {"the product's part area turned into an ignore area",
     [](const MutationSource& src) { return fieldChanged(src, kProductPart, kType, QStringLiteral("2")); }, kProduct},
    {"the mould's template cut to 30 %", [](const MutationSource& src) { return cutTo(src, kMouldTemplate, 0.3); }, kMould, true},
    {"the mould's template cut to 60 %", [](const MutationSource& src) { return cutTo(src, kMouldTemplate, 0.6); }, kMould, true},
    {"the mould's template cut to 95 %", [](const MutationSource& src) { return cutTo(src, kMouldTemplate, 0.95); }, kMould, true},
    {"the mould's ignore mask cut to 30 %", [](const MutationSource& src) { return cutTo(src, kMouldMask, 0.3); }, kMould, true},
    // The fuzzer's, on main (seed 1 of bench/setupfuzz; the index it drew them at).
    {"table cammer0 renamed, an empty one in its place (13)",
     [](const MutationSource&) {
         Step s = step(Step::RenameTable, kCammer0, QString(), QStringLiteral("cammer0_old"), true);
         return of({s});
     },
     kProduct | kMould},
    // The fuzzer's, with the proof of the saved set-up (seed 1 of bench/setupfuzz).
    {"tables cammer0 and setupproof swapped (588)",
     [](const MutationSource&) { return of({step(Step::SwapTables, kCammer0, QString(), QStringLiteral("setupproof"))}); }, kProduct | kMould},
    {"tables cammer0 and cammer1 swapped (128)",
     [](const MutationSource&) { return of({step(Step::SwapTables, kCammer0, QString(), QStringLiteral("cammer1"))}); }, kProduct | kMould},
    {"the mould's ignore mask filled (19)",
     [](const MutationSource&) {
         Step s = fileStep(Step::Paint, kMouldMask);
         s.rect = cv::Rect(0, 0, 640, 480);
         s.fill = 255;
         return of({s});
     },
     kMould},
    {"the part's frame as a template in a free slot of the mould (45)",
     [](const MutationSource&) { return of({fileStep(Step::WriteFrame, QStringLiteral("cammer12/template4.bmp"), kPartFrame)}); }, kMould},
    {"the product's template replaced by the part's frame (203)",
     [](const MutationSource&) {
         Step s = fileStep(Step::Paint, kProductTemplate, kPartFrame);
         s.rect = cv::Rect(0, 0, 640, 480);
         return of({s});
     },
     kProduct},
    {"a block of the mould's template painted with the part (272)",
     [](const MutationSource&) {
         Step s = fileStep(Step::Paint, kMouldTemplate, kPartFrame);
         s.rect = cv::Rect(282, 278, 75, 85);
         return of({s});
     },
     kMould},
    {"row detect0 deleted (603)", [](const MutationSource&) { return of({step(Step::DeleteRow, kCammer0, QStringLiteral("detect0"))}); }, kProduct},
    {"row detect1 renamed detect2 (1594)",
     [](const MutationSource&) { return of({step(Step::RenameRow, kCammer0, QStringLiteral("detect1"), QStringLiteral("detect2"))}); }, kMould},
    {"rows detect1 and detect5 swap values (169)",
     [](const MutationSource&) { return of({step(Step::SwapValues, kCammer0, QStringLiteral("detect1"), QStringLiteral("detect5"))}); }, kMould},
    {"rows ROI1-0 and ROI0-0 swap values (353)",
     [](const MutationSource&) { return of({step(Step::SwapValues, kCammer0, QStringLiteral("ROI1-0"), kProductPart)}); }, kProduct | kMould},
    {"the product area's type and filter size swapped (331)",
     [](const MutationSource& src) { return fieldsSwapped(src, kProductPart, kParam3, kType); }, kProduct},
    {"the mould area's filter size and right edge swapped (262)",
     [](const MutationSource& src) { return fieldsSwapped(src, kMouldPart, kParam3, kX2); }, kMould},
};

std::vector<Escape> neverWritten()
{
    std::vector<Escape> out;
    for (const Escape& e : kEscapes)
        if (e.neverWritten)
            out.push_back(e);
    return out;
}

void expectRefused(SetupFuzzer& fuzzer, const Escape& e)
{
    const Trial t = fuzzer.run(e.mutation(fuzzer.source()));
    ASSERT_TRUE(t.applied) << t.notApplied.toStdString();
    EXPECT_TRUE(t.changedRead);
    EXPECT_FALSE(t.judgement.releases()) << t.mutation.text().toStdString() << " -> " << t.judgement.text().toStdString();
    for (int d = 0; d < kDetections; ++d) {
        if (e.notJudged & (1u << d)) {
            EXPECT_EQ(t.judgement.verdict[d], Verdict::NotJudged) << "detection " << d + 1 << ": " << t.judgement.text().toStdString();
        }
    }
}

class SetupEscapeTest : public SetupFuzzTest, public ::testing::WithParamInterface<Escape> {};

// The same folder as a PARAM.db of an older version holds it: no proof of its saves.
class OlderSetUpEscapeTest : public ::testing::TestWithParam<Escape> {
protected:
    void SetUp() override { fuzzer = std::make_unique<SetupFuzzer>(SetupFuzzer::Proof::WithoutProof); }
    std::unique_ptr<SetupFuzzer> fuzzer;
};

}  // namespace

TEST_P(SetupEscapeTest, LeavesThePartNgOrNotJudged)
{
    expectRefused(*fuzzer, GetParam());
}

TEST_P(OlderSetUpEscapeTest, LeavesThePartNgOrNotJudged)
{
    // Without a change the older folder judges as the taught one: the part NG.
    const Judgement part = fuzzer->rig().judge(fuzzer->taught(), kPartFrame);
    for (int d = 0; d < kDetections; ++d)
        ASSERT_EQ(part.verdict[d], Verdict::NG) << part.text().toStdString();
    expectRefused(*fuzzer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Escapes, SetupEscapeTest, ::testing::ValuesIn(kEscapes));
INSTANTIATE_TEST_SUITE_P(Escapes, OlderSetUpEscapeTest, ::testing::ValuesIn(neverWritten()));
