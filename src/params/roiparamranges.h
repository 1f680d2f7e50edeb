#pragma once
// The values each of an ROI's three parameters may take, per ROI type: the ranges the editor's
// sliders offer, and so the only values a set-up taught on this appliance holds. The judgement
// refuses an ROI whose stored parameter lies outside (a value no operator chose can pass what
// every chosen one would find), and the editor's offset sync keeps what it shifts within.
namespace roiparams {

// How a parameter holds its value(s): whole; a grey band in bytes 0 and 1; a range in the low and
// the high 16 bits; a grey limit in byte 0.
enum class Packing { Whole, Bytes01, Halves16, Byte0 };
// Whether the judgement reads the parameter: always, only for a defect ROI that uses its own
// filter size and area ("Display all the parameters"), or never.
enum class Read { Always, OwnDefectParams, Never };

struct Range {
    int lo, hi;
    Packing packing;
    Read read;
};

// Parameter k (0, 1, 2 for param1..param3) of an ROI of this type; a type without a rule gets
// the editor's placeholder 1..2, never read.
const Range& rangeOf(int type, int k);

// One 16-bit half of a packed parameter (a range's end), and the parameter with it replaced by v;
// byte i (0 or 1) of one (a grey band's end).
int half16(int packed, bool high);
int withHalf16(int packed, int v, bool high);
int byteOf(int packed, int i);

// The UI row of the caption the editor's panel shows over the slider of parameter k (0, 1, 2) of
// an ROI of this type: what a reason about the parameter calls it.
int captionRow(int type, int k);

// The parts a stored value holds (one for Whole and Byte0, two for Bytes01 and Halves16).
int partsOf(const Range& r, int value, int parts[2]);
// The value with each of its parts moved as far as the same part moved from `from` to `to`, and
// kept within the range (what the editor's offset sync gives another ROI of the type).
int shifted(const Range& r, int value, int from, int to);

// The first parameter the judgement reads whose value (or a part of it) lies outside its
// range, -1 when none; the part found in *part.
int firstOutOfRange(int type, const int params[3], bool ownDefectParams, int* part = nullptr);

}  // namespace roiparams
