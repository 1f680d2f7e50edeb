/*
 * Turns the state that withholds outputs into compact JSON and back, refusing unknown keys, wrong
 * types and values out of range. write() leaves out a part that holds nothing, and read() gives a
 * missing part its default from State, so the two must change together. A new field needs its key,
 * a place in the set of known keys, a step in both functions and a term in operator==. Sets of
 * cameras, detections and outputs are bit masks in memory and ascending lists of bit numbers in
 * the file. read() stops at the first part that fails and returns no partial state.
 */
#include "mainwin/keptfile.h"

#include "core/sqlcolumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <utility>

namespace keptfile {

namespace {

const QString kDetect = QStringLiteral("detect");
const QString kCameras = QStringLiteral("cameras");
const QString kPictures = QStringLiteral("pictures");
const QString kReCheck = QStringLiteral("recheck");
const QString kLeft = QStringLiteral("left");
const QString kLimit = QStringLiteral("limit");
const QString kStop = QStringLiteral("stop");
const QString kCheck = QStringLiteral("check");
const QString kCycle = QStringLiteral("cycle");
const QString kOutputs = QStringLiteral("outputs");
const QString kDetects = QStringLiteral("detects");
const QString kBehind = QStringLiteral("behind");

// Upper end of the re-checks a wait may have left; read() takes 1 to 255 and refuses 0.
constexpr int kMostReChecks = 255;

// Bits are taken from low to high, which gives the order ascending() demands: 0b1101 becomes [0,
// 2, 3]. Bits from 16 up are dropped.
QJsonArray listOf(unsigned bits)
{
    QJsonArray list;
    for (int k = 0; k < 16; ++k) {
        if (bits & (1u << k))
            list.append(k);
    }
    return list;
}

// A whole number in [lo, hi).
std::optional<int> whole(const QJsonValue& v, int lo, int hi)
{
    return jsonWholeNumber(v, lo, hi - 1);
}

// An ascending list of whole numbers in [0, hi), as bits; none for anything else. `empty`: may
// it be empty.
std::optional<unsigned> ascending(const QJsonValue& v, int hi, bool empty)
{
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray a = v.toArray();
    if (a.isEmpty() && !empty)
        return std::nullopt;
    unsigned bits = 0;
    // Starting at -1 lets 0 in as the first entry. [0, 2] gives 0b101, while [2, 0] and [2, 2]
    // give none.
    int last = -1;
    for (const QJsonValue& e : a) {
        const std::optional<int> n = whole(e, 0, hi);
        if (!n || *n <= last)
            return std::nullopt;
        last = *n;
        // The entry is below hi, so hi must not exceed the width of unsigned, or the shift is
        // undefined.
        bits |= 1u << *n;
    }
    return bits;
}

// Keys in an object are unique, so an equal count with each key known means the two sets are the
// same: a missing key fails as surely as an extra one.
bool keysAre(const QJsonObject& o, const QSet<QString>& keys)
{
    if (o.size() != keys.size())
        return false;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!keys.contains(it.key()))
            return false;
    }
    return true;
}

// {"outputs": [...], "detects": [...]} as the writer writes it for the cycle under way and the
// stage behind the latch: both ascending, the outputs within what a cycle can withhold (`none`:
// may they be none), at least one detection.
std::optional<std::pair<boardout::Outputs, unsigned>> outputsOf(const QJsonValue& v, const Limits& limits, bool none)
{
    // toObject() gives an empty object for any other type, so the lookups are harmless and the
    // isObject() test below decides.
    const QJsonObject o = v.toObject();
    const std::optional<unsigned> outputs = ascending(o.value(kOutputs), boardout::kOutputs, none);
    const std::optional<unsigned> detects = ascending(o.value(kDetects), limits.detections, false);
    // One output outside the mask refuses the whole part: with cycleOutputs 0b0111, the list [0,
    // 3] is 0b1001 and bit 3 is left over.
    if (!v.isObject() || !keysAre(o, {kOutputs, kDetects}) || !outputs || !detects ||
        (*outputs & ~unsigned(limits.cycleOutputs)))
        return std::nullopt;
    return std::make_pair(boardout::Outputs(*outputs), *detects);
}

// Says why and gives none.
std::optional<State> no(QString* why, const QString& what)
{
    // why may be null when the caller does not want the reason.
    if (why)
        *why = what;
    return std::nullopt;
}

}  // namespace

// Compares all the fields, the pictures too; one left out would let two different states pass as
// equal.
bool State::operator==(const State& o) const
{
    return latchDetect == o.latchDetect && latchCameras == o.latchCameras && pictures == o.pictures &&
        reCheckDetect == o.reCheckDetect && reCheckCameras == o.reCheckCameras && reCheckLeft == o.reCheckLeft &&
        limit == o.limit && stop == o.stop && check == o.check && cycleOutputs == o.cycleOutputs &&
        cycleDetects == o.cycleDetects && behindOutputs == o.behindOutputs && behindDetects == o.behindDetects;
}

QByteArray write(const State& s)
{
    QJsonObject o;
    // A negative detection means no latch. Its cameras and pictures are then not written even if
    // set, because read() takes neither without a detection.
    if (s.latchDetect >= 0) {
        o.insert(kDetect, s.latchDetect);
        o.insert(kCameras, listOf(s.latchCameras));
        QJsonObject pictures;
        for (auto it = s.pictures.begin(); it != s.pictures.end(); ++it) {
            // A picture of a camera outside the latch, or an empty path, is skipped: read() would
            // refuse the whole file over it.
            if ((s.latchCameras & (1u << it.key())) && !it.value().isEmpty())
                pictures.insert(QString::number(it.key()), it.value());
        }
        if (!pictures.isEmpty())
            o.insert(kPictures, pictures);
    }
    // The detections decide whether the part exists. behindOutputs must then be non-zero too, as
    // read() takes no empty output list here.
    if (s.behindDetects)
        o.insert(kBehind, QJsonObject{{kOutputs, listOf(s.behindOutputs)}, {kDetects, listOf(s.behindDetects)}});
    if (s.reCheckDetect >= 0) {
        o.insert(kReCheck, QJsonObject{{kDetect, s.reCheckDetect}, {kCameras, listOf(s.reCheckCameras)},
                                       {kLeft, s.reCheckLeft}});
    }
    if (s.limit)
        o.insert(kLimit, true);
    if (s.stop)
        o.insert(kStop, true);
    if (s.check)
        o.insert(kCheck, true);
    // A cycle that withholds nothing is still written, with an empty output list, which read()
    // accepts for this part.
    if (s.cycleDetects)
        o.insert(kCycle, QJsonObject{{kOutputs, listOf(s.cycleOutputs)}, {kDetects, listOf(s.cycleDetects)}});
    // Nothing kept gives no bytes rather than "{}", which read() refuses.
    return o.isEmpty() ? QByteArray() : QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<State> read(const QByteArray& bytes, const Limits& limits, QString* why)
{
    if (bytes.isEmpty())
        return no(why, QStringLiteral("empty"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return no(why, QStringLiteral("no JSON object"));
    const QJsonObject o = doc.object();
    if (o.isEmpty())
        return no(why, QStringLiteral("an empty object"));
    // Tested before any part is read, so that a misspelt key is refused instead of passing as a
    // part left out. The keys that belong only inside a part are not in the set.
    static const QSet<QString> known{kDetect, kCameras, kPictures, kReCheck, kLimit, kStop, kCheck, kCycle, kBehind};
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key()))
            return no(why, QStringLiteral("an unknown key \"%1\"").arg(it.key()));
    }
    State s;
    // Any one of the three keys calls for a whole latch: "pictures" alone fails, since the missing
    // camera list is no array.
    if (o.contains(kDetect) || o.contains(kCameras) || o.contains(kPictures)) {
        const std::optional<int> d = whole(o.value(kDetect), 0, limits.detections);
        const std::optional<unsigned> cameras = ascending(o.value(kCameras), limits.cameras, false);
        if (!d || !cameras)
            return no(why, QStringLiteral("the latch's detection or cameras"));
        s.latchDetect = *d;
        s.latchCameras = *cameras;
        if (o.contains(kPictures)) {
            const QJsonValue p = o.value(kPictures);
            // The writer leaves the key out when there are no pictures, so an empty object is
            // refused.
            if (!p.isObject() || p.toObject().isEmpty())
                return no(why, QStringLiteral("the latch's pictures"));
            const QJsonObject pictures = p.toObject();
            for (auto it = pictures.begin(); it != pictures.end(); ++it) {
                bool number = false;
                const int k = it.key().toInt(&number);
                // Turning the number back into text refuses other spellings: "01" and "+1" both
                // parse as 1 but differ from "1". The range is tested before the shift, which
                // needs a valid count.
                if (!number || QString::number(k) != it.key() || k < 0 || k >= 16 || !(*cameras & (1u << k)) ||
                    !it.value().isString() || it.value().toString().isEmpty())
                    return no(why, QStringLiteral("the latch's picture \"%1\"").arg(it.key()));
                s.pictures.insert(k, it.value().toString());
            }
        }
    }
    if (o.contains(kBehind)) {
        const auto behind = outputsOf(o.value(kBehind), limits, false);
        // Even a well-formed stage is refused when the set-up sets none aside.
        if (!behind || !limits.stagesBehind)
            return no(why, QStringLiteral("the stage behind the latch"));
        s.behindOutputs = behind->first;
        s.behindDetects = behind->second;
    }
    if (o.contains(kReCheck)) {
        const QJsonValue v = o.value(kReCheck);
        const QJsonObject r = v.toObject();
        const std::optional<int> d = whole(r.value(kDetect), 0, limits.detections);
        const std::optional<unsigned> cameras = ascending(r.value(kCameras), limits.cameras, false);
        // whole() excludes its upper bound, so the + 1 lets 255 itself through.
        const std::optional<int> left = whole(r.value(kLeft), 1, kMostReChecks + 1);
        if (!v.isObject() || !keysAre(r, {kDetect, kCameras, kLeft}) || !d || !cameras || !left)
            return no(why, QStringLiteral("the re-check wait"));
        s.reCheckDetect = *d;
        s.reCheckCameras = *cameras;
        s.reCheckLeft = *left;
    }
    // Each key is paired with the address of its field in s. The writer leaves a false flag out,
    // so a false in the file is refused, not read as unset.
    for (const auto& flag : {std::make_pair(kLimit, &s.limit), std::make_pair(kStop, &s.stop), std::make_pair(kCheck, &s.check)}) {
        if (!o.contains(flag.first))
            continue;
        const QJsonValue v = o.value(flag.first);
        if (!v.isBool() || !v.toBool())
            return no(why, QStringLiteral("\"%1\" is not true").arg(flag.first));
        *flag.second = true;
    }
    if (o.contains(kCycle)) {
        const auto cycle = outputsOf(o.value(kCycle), limits, true);
        if (!cycle)
            return no(why, QStringLiteral("the cycle under way"));
        s.cycleOutputs = cycle->first;
        s.cycleDetects = cycle->second;
    }
    return s;
}

}  // namespace keptfile
