// The kept withholds' file is read only as its writer writes it: every state the writer makes reads
// back as itself, and anything else (another type, a key or a shape it never writes, an empty file,
// a value beyond the set-up) does not read at all, with the reason said.
#include "mainwin/keptfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace keptfiletest {

using boardout::bit;

// Two detections, two cameras; a cycle withholds outputs 0 and 1.
keptfile::Limits limits()
{
    // stagesBehind is not set here, so it keeps its default. That default has to allow a stage
    // behind a latch, because states with behindOutputs are read with these limits and must come
    // back.
    keptfile::Limits l;
    // Indexes count from 0, so detections 0 and 1 are within the set-up and 2 is the first one
    // beyond it. The refused files use exactly that value, as in "detect":2 or "cameras":[2].
    l.detections = 2;
    l.cameras = 2;
    // This is a mask of outputs and not a count: a file that names output 2 or 9 is refused
    // because its bit is not in the mask.
    l.cycleOutputs = bit(0) | bit(1);
    return l;
}

// Makes a state that holds a latch and nothing else. d is a detection's index, while cameras is a
// mask with one bit per camera: latchOf(1, 0b10) is detection 1 latched on camera 1 alone. The
// other fields keep their defaults, so a case can add a cycle, a stage or pictures to the result.
keptfile::State latchOf(int d, unsigned cameras)
{
    keptfile::State s;
    s.latchDetect = d;
    s.latchCameras = cameras;
    return s;
}


// The states are gathered first, then each goes through the same round trip: write, read under
// limits(), compare with the state it came from. A field added to the state needs a case here, or
// its loss in writing or reading would go unnoticed.
TEST(KeptFile, EveryStateItsWriterMakesReadsBackAsItself)
{
    // Each push_back copies s into the list, so s can be changed or reset for the next case
    // without touching the ones already stored.
    std::vector<std::pair<const char*, keptfile::State>> states;
    states.push_back({"a latch", latchOf(1, 0b10)});
    // Both cameras are latched because the pictures below name cameras 0 and 1. A picture of a
    // camera outside the latch does not read, as the refused file with "cameras":[0] and a picture
    // under "1" shows.
    keptfile::State s = latchOf(0, 0b11);
    s.pictures = {{0, QStringLiteral("alarmimage/camera1/detect1/NG/a.jpg")}, {1, QStringLiteral("b.jpg")}};
    states.push_back({"a latch with its pictures", s});
    // The reset matters: without it the latch and its pictures would be carried into the re-check
    // case, and the name shown on a failure would no longer describe the state.
    s = {};
    s.reCheckDetect = 1;
    s.reCheckCameras = 0b01;
    // At least one must be left: the same wait with "left":0 is among the files that do not read.
    s.reCheckLeft = 2;
    states.push_back({"a re-check wait", s});
    s = {};
    // Three flags with no latch and no cycle beside them, which shows that they stand on their
    // own.
    s.limit = s.stop = s.check = true;
    states.push_back({"the limit, a stop, a check", s});
    s = {};
    s.cycleOutputs = bit(0) | bit(1);
    s.cycleDetects = 0b11;
    states.push_back({"a cycle under way", s});
    s = {};
    // cycleOutputs stays at its default after the reset, so the cycle has a detection under way
    // and no output withheld. A cycle may be like that; a stage behind a latch may not, and its
    // empty "outputs" list is refused in the next test.
    s.cycleDetects = 0b10;
    states.push_back({"a cycle of pulses under way (nothing cut)", s});
    // The latch is on detection 0 and the cycle's mask 0b10 is detection 1, so the two parts hold
    // different detections and a mix-up between them would show in the comparison.
    s = latchOf(0, 0b01);
    s.cycleOutputs = bit(0);
    s.cycleDetects = 0b10;
    s.limit = true;
    states.push_back({"a latch, the cycle behind it, the limit", s});
    s = latchOf(1, 0b10);
    // The stage and the cycle carry the same outputs and detections here. Overlap between them is
    // allowed, and each has to come back in its own fields.
    s.behindOutputs = bit(0) | bit(1);
    s.behindDetects = 0b11;
    s.cycleOutputs = bit(0) | bit(1);
    s.cycleDetects = 0b11;
    states.push_back({"a latch with a stage set aside behind it, its detections under way", s});
    // Starts again from latchOf, which clears the cycle of the case before: the stage is now the
    // only thing beside the latch.
    s = latchOf(0, 0b01);
    s.behindOutputs = bit(1);
    s.behindDetects = 0b10;
    states.push_back({"a latch with a stage behind it alone", s});
    s = {};
    s.behindOutputs = bit(0) | bit(1);
    s.behindDetects = 0b11;
    states.push_back({"a stage set aside, its latch released", s});
    // There is no reset before this line on purpose: s still holds the stage of the case above,
    // and the cycle is added to it. Its output 1 is only one of the stage's two, so the masks
    // differ and cannot be swapped unnoticed.
    s.cycleOutputs = bit(1);
    s.cycleDetects = 0b11;
    states.push_back({"a stage set aside, the chain of its latch's release under way", s});
    for (const auto& [name, state] : states) {
        SCOPED_TRACE(name);
        const QByteArray bytes = keptfile::write(state);
        // Empty bytes are what the writer gives for a state with nothing kept, so for these states
        // they would mean that something was lost.
        ASSERT_FALSE(bytes.isEmpty());
        QString why;
        const std::optional<keptfile::State> read = keptfile::read(bytes, limits(), &why);
        // This has to be an ASSERT: the next check dereferences the optional, which is undefined
        // when it holds no value.
        ASSERT_TRUE(read.has_value()) << why.toStdString() << " in " << bytes.toStdString();
        EXPECT_TRUE(*read == state) << bytes.toStdString();
        // Key order and spacing are no part of it: the same object indented reads the same.
        const QByteArray indented = QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Indented);
        EXPECT_TRUE(keptfile::read(indented, limits(), &why).has_value()) << why.toStdString();
    }
    // A default state gives no bytes at all, not "{}". The reader refuses both an empty file and
    // an empty object, so nothing kept can only be expressed by having no file.
    EXPECT_TRUE(keptfile::write(keptfile::State{}).isEmpty()) << "nothing kept: no file";
}

// Most files differ from a readable one in a single point, and the expected reason names the part
// at fault. This tells a refusal by the intended check from one that happens earlier for another
// cause.
TEST(KeptFile, AnythingItsWriterNeverWritesDoesNotRead)
{
    struct Case {
        const char* file;
        // Only a prefix is compared, so a short entry also accepts longer reasons: "the latch's
        // picture" matches a reason that begins with "the latch's pictures" too.
        const char* why;  // the start of the reason said
    };
    // Lists must be strictly ascending, so a set of indexes has one spelling: [1,0] and [0,0] are
    // both refused. Keys are held to the same rule, which is why a picture under "00" does not
    // read although "0" would. A sound part does not excuse a bad one beside it: "limit":true with
    // "Limit":true is still refused.
    const Case cases[] = {
        {"", "empty"},
        {"{}", "an empty object"},
        {"   ", "no JSON object"},
        {"[]", "no JSON object"},
        {"null", "no JSON object"},
        {"true", "no JSON object"},
        {R"({"detect":1,"came)", "no JSON object"},
        {R"({"limit":true} x)", "no JSON object"},
        // The flags: only true.
        {R"({"limit":1})", "\"limit\""},
        {R"({"limit":"true"})", "\"limit\""},
        {R"({"limit":false})", "\"limit\""},
        {R"({"limit":null})", "\"limit\""},
        {R"({"stop":1})", "\"stop\""},
        {R"({"check":"true"})", "\"check\""},
        {R"({"check":[true]})", "\"check\""},
        // Keys it never writes.
        {R"({"foo":1})", "an unknown key \"foo\""},
        {R"({"limit":true,"Limit":true})", "an unknown key \"Limit\""},
        {R"({"held":[0]})", "an unknown key \"held\""},
        // The latch.
        {R"({"detect":1})", "the latch's"},
        {R"({"cameras":[0]})", "the latch's"},
        {R"({"detect":"1","cameras":[0]})", "the latch's"},
        {R"({"detect":1.5,"cameras":[0]})", "the latch's"},
        {R"({"detect":true,"cameras":[0]})", "the latch's"},
        {R"({"detect":-1,"cameras":[0]})", "the latch's"},
        {R"({"detect":2,"cameras":[0]})", "the latch's"},
        {R"({"detect":1,"cameras":[]})", "the latch's"},
        {R"({"detect":1,"cameras":[2]})", "the latch's"},
        {R"({"detect":1,"cameras":[1,0]})", "the latch's"},
        {R"({"detect":1,"cameras":[0,0]})", "the latch's"},
        {R"({"detect":1,"cameras":["0"]})", "the latch's"},
        {R"({"detect":1,"cameras":0})", "the latch's"},
        {R"({"detect":1,"cameras":{"0":0}})", "the latch's"},
        {R"({"pictures":{"0":"a.jpg"}})", "the latch's"},
        {R"({"detect":1,"cameras":[0],"pictures":{}})", "the latch's pictures"},
        {R"({"detect":1,"cameras":[0],"pictures":[]})", "the latch's pictures"},
        {R"({"detect":1,"cameras":[0],"pictures":{"0":""}})", "the latch's picture"},
        {R"({"detect":1,"cameras":[0],"pictures":{"0":1}})", "the latch's picture"},
        {R"({"detect":1,"cameras":[0],"pictures":{"00":"a.jpg"}})", "the latch's picture"},
        {R"({"detect":1,"cameras":[0],"pictures":{"1":"a.jpg"}})", "the latch's picture"},
        {R"({"detect":1,"cameras":[0],"pictures":{"x":"a.jpg"}})", "the latch's picture"},
        // The re-check wait.
        {R"({"recheck":true})", "the re-check wait"},
        {R"({"recheck":{}})", "the re-check wait"},
        {R"({"recheck":[1,[0],1]})", "the re-check wait"},
        {R"({"recheck":{"detect":1,"cameras":[0]}})", "the re-check wait"},
        {R"({"recheck":{"detect":1,"cameras":[0],"left":0}})", "the re-check wait"},
        {R"({"recheck":{"detect":1,"cameras":[0],"left":"1"}})", "the re-check wait"},
        {R"({"recheck":{"detect":1,"cameras":[],"left":1}})", "the re-check wait"},
        {R"({"recheck":{"detect":1,"cameras":[0],"left":1,"more":1}})", "the re-check wait"},
        // The cycle under way, also the shape an older writer made.
        {R"({"cycle":{"detect":1,"cameras":[0]}})", "the cycle under way"},
        {R"({"cycle":true})", "the cycle under way"},
        {R"({"cycle":{}})", "the cycle under way"},
        {R"({"cycle":{"outputs":[0],"detects":[]}})", "the cycle under way"},
        {R"({"cycle":{"outputs":[0]}})", "the cycle under way"},
        {R"({"cycle":{"outputs":[1,0],"detects":[0,1]}})", "the cycle under way"},
        {R"({"cycle":{"outputs":[2],"detects":[1]}})", "the cycle under way"},
        {R"({"cycle":{"outputs":[9],"detects":[1]}})", "the cycle under way"},
        {R"({"cycle":{"outputs":"0","detects":[1]}})", "the cycle under way"},
        {R"({"cycle":{"outputs":[0],"detects":[2]}})", "the cycle under way"},
        {R"({"cycle":{"outputs":[0],"detects":[1],"cameras":[0]}})", "the cycle under way"},
        // The stage set aside behind a latch: both lists ascending and not empty, within the set-up,
        // no other key; with a latch or without one (released, its chain still running).
        {R"({"behind":{"outputs":[1],"detects":[2]}})", "the stage behind the latch"},
        {R"({"behind":{"outputs":[],"detects":[0]}})", "the stage behind the latch"},
        {R"({"cycle":{"outputs":[1],"detects":[0]},"behind":{"outputs":[1]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":true})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":1})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":null})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":[[1],[0]]})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":[]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1,0],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":[1,0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1,1],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[2],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[9],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[-1],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[0.5],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":["1"],"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":1,"detects":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":[2]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":[true]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":0}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":[0],"cameras":[0]}})", "the stage behind the latch"},
        {R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":[0]},"Behind":{}})", "an unknown key \"Behind\""},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the file's own text identifies the one that failed.
        SCOPED_TRACE(c.file);
        // Declared inside the loop so that each case starts with an empty reason; one left over
        // from the case before could otherwise satisfy the prefix check.
        QString why;
        EXPECT_FALSE(keptfile::read(QByteArray(c.file), limits(), &why).has_value());
        EXPECT_TRUE(why.startsWith(QLatin1String(c.why))) << why.toStdString();
    }
    // A stage behind a latch where the set-up sets none aside: written for another function.
    keptfile::Limits noStages = limits();
    // Everything else stays as in limits(), so this flag alone accounts for the different outcome
    // of the two reads below.
    noStages.stagesBehind = false;
    // Both forms are tried, the stage with its latch and the stage whose latch is released, since
    // the flag has to rule out either.
    for (const QByteArray behind : {QByteArray(R"({"detect":1,"cameras":[0],"behind":{"outputs":[1],"detects":[0]}})"),
                                    QByteArray(R"({"behind":{"outputs":[1],"detects":[0]}})")}) {
        SCOPED_TRACE(behind.toStdString());
        QString why;
        // Reading with stages allowed comes first: it proves that the file is well formed, so the
        // refusal that follows can only come from the flag.
        EXPECT_TRUE(keptfile::read(behind, limits(), &why).has_value()) << why.toStdString();
        EXPECT_FALSE(keptfile::read(behind, noStages, &why).has_value());
        EXPECT_TRUE(why.startsWith(QLatin1String("the stage behind the latch"))) << why.toStdString();
    }
}

}  // namespace keptfiletest
