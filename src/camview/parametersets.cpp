#include "camview/parametersets.h"

#include "params/cammersingleton.h"
#include "params/shapesupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

static_assert(std::is_trivially_copyable_v<CammerSingleton> && std::is_trivially_destructible_v<CammerSingleton>,
              "a set is its bytes: copied as raw memory, nothing to release");

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// A set's mapping: whole pages.
size_t mappingBytes()
{
    const size_t page = pageSize();
    return (sizeof(CammerSingleton) + page - 1) / page * page;
}

unsigned char* mapAnonymous(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

bool zeroPage(const unsigned char* p, size_t bytes)
{
    const auto* w = reinterpret_cast<const std::uint64_t*>(p);
    for (size_t k = 0; k < bytes / sizeof *w; ++k) {
        if (w[k])
            return false;
    }
    return true;
}

// The pages of a new set that are not all zero, with their bytes. A set's constructor gives
// every set the same bytes but for its camera and its owner, so the pages are found once and
// every later set is a fresh, zero mapping with only these pages copied in. A set is over 100 MB,
// nearly all zero; building one per view cost every start the clearing and writing of each.
struct NonZeroPages {
    std::vector<size_t> offsets;
    std::vector<unsigned char> bytes;  // the pages in the order of offsets
    bool found = false;                // false: no scratch memory, every set is built in place
};

void keepNonZero(NonZeroPages& out, const unsigned char* set, size_t off, size_t page)
{
    if (zeroPage(set + off, page))
        return;
    out.offsets.push_back(off);
    out.bytes.insert(out.bytes.end(), set + off, set + off + page);
}

// The set built on a fresh mapping whose pages stay in memory once touched: the constructor,
// told the memory is zero, writes only what it sets apart from zero, and only the pages it
// touched can hold such bytes (a few MB of the set's 100 MB). False when the pages cannot be
// held in memory (a page written and then swapped out would look untouched).
bool findSparsely(NonZeroPages& out)
{
    const size_t bytes = mappingBytes(), page = pageSize();
    unsigned char* scratch = mapAnonymous(bytes);
    if (!scratch)
        return false;
    madvise(scratch, bytes, MADV_NOHUGEPAGE);
    std::vector<unsigned char> touched((bytes + page - 1) / page);
    bool held = mlock2(scratch, bytes, MLOCK_ONFAULT) == 0;
    if (held) {
        {
            shapes::ZeroedMemory zeroed;
            ::new (scratch) CammerSingleton(0, nullptr);
        }
        held = mincore(scratch, bytes, touched.data()) == 0;
    }
    if (held) {
        for (size_t k = 0; k < touched.size(); ++k) {
            if (touched[k] & 1)
                keepNonZero(out, scratch, k * page, page);
        }
        out.found = true;
    }
    munmap(scratch, bytes);
    return held;
}

// The set built in scratch memory of huge pages (building touches every byte: a fault per 2 MB
// instead of per page), every page looked at.
void findInWhole(NonZeroPages& out)
{
    const size_t bytes = mappingBytes(), page = pageSize();
    const size_t scratchBytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    unsigned char* raw = mapAnonymous(scratchBytes + kHugePage);
    if (!raw)
        return;
    auto* scratch = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(raw) + kHugePage - 1) &
                                                     ~std::uintptr_t(kHugePage - 1));
    madvise(scratch, scratchBytes, MADV_HUGEPAGE);
    ::new (scratch) CammerSingleton(0, nullptr);
    for (size_t off = 0; off < bytes; off += page)
        keepNonZero(out, scratch, off, page);
    munmap(raw, scratchBytes + kHugePage);
    out.found = true;
}

NonZeroPages findNonZeroPages()
{
    NonZeroPages out;
    if (!findSparsely(out))
        findInWhole(out);
    return out;
}

const NonZeroPages& nonZeroPages()
{
    static const NonZeroPages pages = findNonZeroPages();
    return pages;
}

} // namespace

CammerSingleton* newParameterSet(int camera, CammerWidget* owner)
{
    const size_t bytes = mappingBytes(), page = pageSize();
    unsigned char* home = mapAnonymous(bytes);
    if (!home)
        throw std::bad_alloc();
    madvise(home, bytes, MADV_NOHUGEPAGE);  // small pages: an untouched page costs nothing

    const NonZeroPages& pages = nonZeroPages();
    if (!pages.found)
        return ::new (home) CammerSingleton(camera, owner);  // built in place, every page touched
    for (size_t k = 0; k < pages.offsets.size(); ++k)
        std::memcpy(home + pages.offsets[k], pages.bytes.data() + k * page, page);
    // Being trivially copyable, the set is its bytes; the constructor's arguments are its only
    // difference from the pages copied.
    CammerSingleton* set = std::launder(reinterpret_cast<CammerSingleton*>(home));
    set->camera = camera;
    set->owner = owner;
    return set;
}

void deleteParameterSet(CammerSingleton* set)
{
    if (!set)
        return;
    set->~CammerSingleton();
    munmap(set, mappingBytes());
}

// ---- stored content ----

namespace {

int usedCount(const CammerSingleton& s, int d)
{
    return std::clamp(s.roiCount[d], 0, int(CammerSingleton::kRois));
}

int usedPoints(const RePolygon& p)
{
    return std::clamp(p.count, 0, int(RePolygon::kMaxPoints));
}

void copyPolygon(RePolygon& to, const RePolygon& from)
{
    const int n = usedPoints(from);
    std::copy(from.points, from.points + n, to.points);
    std::copy(from.imagePoints, from.imagePoints + n, to.imagePoints);
    to.count = from.count;
    to.rect = from.rect;
    to.imageRect = from.imageRect;
    to.hand = from.hand;
    to.dx = from.dx;
    to.dy = from.dy;
    to.spareRect = from.spareRect;
    to.scaleX = from.scaleX;
    to.scaleY = from.scaleY;
}

}  // namespace

bool sameStoredShape(const CammerSingleton& a, const CammerSingleton& b, int d, int j, int kind)
{
    switch (kind) {
    case CammerSingleton::ShapeRect:
        return a.rect[d][j].rect == b.rect[d][j].rect;
    case CammerSingleton::ShapeCircle: {
        const Circle& x = a.circle[d][j];
        const Circle& y = b.circle[d][j];
        return x.centerX == y.centerX && x.centerY == y.centerY && x.radius == y.radius &&
               x.innerRadius == y.innerRadius;
    }
    case CammerSingleton::ShapePolygon: {
        const RePolygon& x = a.polygon[d][j];
        const RePolygon& y = b.polygon[d][j];
        const int n = usedPoints(x);
        return n == usedPoints(y) && x.hand == y.hand && std::equal(x.points, x.points + n, y.points);
    }
    default:
        return true;
    }
}

void copyStoredContent(CammerSingleton& to, const CammerSingleton& from)
{
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        to.roiCount[d] = from.roiCount[d];
        std::copy(std::begin(from.detectParam[d]), std::end(from.detectParam[d]), to.detectParam[d]);
        const int n = usedCount(from, d);
        for (int j = 0; j < n; ++j) {
            to.param1[d][j] = from.param1[d][j];
            to.param2[d][j] = from.param2[d][j];
            to.param3[d][j] = from.param3[d][j];
            to.roiType[d][j] = from.roiType[d][j];
            to.shapeType[d][j] = from.shapeType[d][j];
            to.roiOutput[j] = from.roiOutput[j];
            const bool rs = to.rect[d][j].selected, cs = to.circle[d][j].selected;
            to.rect[d][j] = from.rect[d][j];
            to.circle[d][j] = from.circle[d][j];
            to.rect[d][j].selected = rs;
            to.circle[d][j].selected = cs;
            if (from.shapeType[d][j] == CammerSingleton::ShapePolygon)
                copyPolygon(to.polygon[d][j], from.polygon[d][j]);
        }
    }
}

bool sameStoredContent(const CammerSingleton& a, const CammerSingleton& b)
{
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        if (a.roiCount[d] != b.roiCount[d] ||
            !std::equal(std::begin(a.detectParam[d]), std::end(a.detectParam[d]), b.detectParam[d]))
            return false;
        const int n = usedCount(a, d);
        for (int j = 0; j < n; ++j) {
            if (a.param1[d][j] != b.param1[d][j] || a.param2[d][j] != b.param2[d][j] ||
                a.param3[d][j] != b.param3[d][j] || a.roiType[d][j] != b.roiType[d][j] ||
                a.shapeType[d][j] != b.shapeType[d][j] || a.roiOutput[j] != b.roiOutput[j] ||
                !sameStoredShape(a, b, d, j, a.shapeType[d][j]))
                return false;
        }
    }
    return true;
}
