/*
 * Looks up, per type and parameter, the allowed range and how values are packed into one int, and
 * uses that to split, check and shift stored values. partsOf does the splitting for both
 * firstOutOfRange and shifted, so the two agree on what a part is. The tables are constant and
 * nothing else is kept between calls.
 */
#include "params/roiparamranges.h"

#include "engine/param_roi.h"

#include <algorithm>

namespace roiparams {
namespace {

constexpr Read A = Read::Always, O = Read::OwnDefectParams, N = Read::Never;
constexpr Packing W = Packing::Whole, B01 = Packing::Bytes01, H16 = Packing::Halves16, B0 = Packing::Byte0;

// Per type, param1..param3. Grey limits and bands read whole bytes: any stored value gives one
// within 0..255.
const Range kTable[][3] = {
    /* 0 defect     */ {{0, 100, W, A}, {0, 1000, W, O}, {1, 10, W, O}},
    /* 1 spot       */ {{0, 999999, W, A}, {0, 999999, W, A}, {0, 255, B01, A}},
    /* 2 ignore     */ {{0, 255, W, N}, {0, 255, W, N}, {0, 255, W, N}},
    /* 3 position   */ {{0, 100, W, N}, {0, 10, W, N}, {0, 10, W, N}},
    /* 4 black area */ {{0, 255, B0, A}, {0, 50000, W, A}, {0, 50000, W, A}},
    /* 5 white area */ {{0, 255, B0, A}, {0, 50000, W, A}, {0, 50000, W, A}},
    /* 6 similarity */ {{0, 100, W, A}, {0, 50000, W, N}, {0, 255, W, N}},
    /* 7 white count*/ {{0, 255, B0, A}, {0, 100, H16, A}, {1, 100, W, A}},
    /* 8 black count*/ {{0, 255, B0, A}, {0, 100, H16, A}, {1, 100, W, A}},
    /* 9 colour spot*/ {{0, 255, H16, A}, {0, 255, H16, A}, {0, 255, H16, A}},
    /* 10 angle     */ {{1, 2, W, N}, {1, 2, W, N}, {1, 2, W, N}},
};
constexpr int kTypes = int(sizeof kTable / sizeof kTable[0]);
// Marked Never, so firstOutOfRange passes over the parameters of an unknown type.
const Range kNoRule = {1, 2, W, N};

unsigned bitsOf(Packing p) { return p == Packing::Halves16 ? 16u : 8u; }

}  // namespace

// Any type or k outside the table gets the caption for a slider without a rule.
int captionRow(int type, int k)
{
    // Per type, the sliders of param1..param3; 16 is the panel's caption of a slider without a rule.
    static const int kCaptions[][3] = {
        /* 0 defect     */ {23, 24, 22},
        /* 1 spot       */ {13, 14, 10},
        /* 2 ignore     */ {16, 16, 16},
        /* 3 position   */ {16, 16, 16},
        /* 4 black area */ {11, 13, 14},
        /* 5 white area */ {10, 13, 14},
        /* 6 similarity */ {362, 24, 16},
        /* 7 white count*/ {10, 627, 22},
        /* 8 black count*/ {11, 627, 22},
        /* 9 colour spot*/ {743, 745, 747},
        /* 10 angle     */ {16, 16, 16},
    };
    // The bounds check below uses kTable's row count for kCaptions too, so a type must be added to
    // both.
    static_assert(sizeof kCaptions / sizeof kCaptions[0] == sizeof kTable / sizeof kTable[0], "one row per type");
    if (type < 0 || type >= kTypes || k < 0 || k > 2)
        return 16;
    return kCaptions[type][k];
}

int half16(int packed, bool high)
{
    // Going through unsigned keeps the sign bit from spreading in the shift. 0x00640005 holds 5
    // low and 100 high, and each half comes out as 0 to 65535.
    return int(high ? (unsigned(packed) >> 16) & 0xFFFFu : unsigned(packed) & 0xFFFFu);
}

int withHalf16(int packed, int v, bool high)
{
    // v is cut to 16 bits so that it cannot spill into the other half; 65536 would become 0.
    const unsigned p = unsigned(packed), value = unsigned(v) & 0xFFFFu;
    return int(high ? (p & 0xFFFFu) | (value << 16) : (p & 0xFFFF0000u) | value);
}

// For 0x3214 byte 0 is 20 and byte 1 is 50. i must stay within 0 to 3, as a shift by 32 or more is
// undefined.
int byteOf(int packed, int i) { return int((unsigned(packed) >> (8u * unsigned(i))) & 0xFFu); }

const Range& rangeOf(int type, int k)
{
    if (type < 0 || type >= kTypes || k < 0 || k > 2)
        return kNoRule;
    return kTable[type][k];
}

// parts[1] is written only when 2 is returned, so callers must go by the count.
int partsOf(const Range& r, int value, int parts[2])
{
    if (r.packing == Packing::Whole) {
        parts[0] = value;
        return 1;
    }
    const bool halves = r.packing == Packing::Halves16;
    parts[0] = halves ? half16(value, false) : byteOf(value, 0);
    if (r.packing == Packing::Byte0)
        return 1;
    parts[1] = halves ? half16(value, true) : byteOf(value, 1);
    return 2;
}

// With bytes 0 and 1 as parts, value 0x3214 (20, 50) and a move from 0x280A (10, 40) to 0x2D0A
// (10, 45) give 20 and 55, that is 0x3714. A part already outside its range is pulled in even if
// it did not move. The sums use long long so that extreme ints cannot overflow.
int shifted(const Range& r, int value, int from, int to)
{
    auto moved = [&r](long long part, long long by) { return int(std::clamp(part + by, (long long)r.lo, (long long)r.hi)); };
    if (r.packing == Packing::Whole)
        return moved(value, (long long)to - from);
    int v[2] = {}, f[2] = {}, t[2] = {};
    const int n = partsOf(r, value, v);
    partsOf(r, from, f);
    partsOf(r, to, t);
    const unsigned bits = bitsOf(r.packing), mask = (1u << bits) - 1u;
    unsigned out = unsigned(value);
    for (int i = 0; i < n; ++i) {
        const unsigned shift = bits * unsigned(i);
        // Replaces only this part's bits; bits that belong to no part stay as stored. The range
        // must fit the part's width and not be negative, or the result would run into its
        // neighbour.
        out = (out & ~(mask << shift)) | (unsigned(moved(v[i], (long long)t[i] - f[i])) << shift);
    }
    return int(out);
}

// Goes through the parameters in order and stops at the first bad part. For type 7, a second
// parameter of 0x00780005 holds 5 and 120; 120 exceeds 100, so 1 is returned with 120 in *part.
// Without a finding *part is left alone.
int firstOutOfRange(int type, const int params[3], bool ownDefectParams, int* part)
{
    for (int k = 0; k < 3; ++k) {
        const Range& r = rangeOf(type, k);
        if (r.read == Read::Never || (r.read == Read::OwnDefectParams && !ownDefectParams))
            continue;
        int parts[2] = {};
        const int n = partsOf(r, params[k], parts);
        for (int i = 0; i < n; ++i)
            if (parts[i] < r.lo || parts[i] > r.hi) {
                if (part)
                    *part = parts[i];
                return k;
            }
    }
    return -1;
}

}  // namespace roiparams
