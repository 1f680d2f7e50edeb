#include "camview/parametersets.h"

#include "params/cammersingleton.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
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

} // namespace

CammerSingleton* newParameterSet(int camera, CammerWidget* owner)
{
    const size_t bytes = mappingBytes(), page = pageSize();
    unsigned char* home = mapAnonymous(bytes);
    if (!home)
        throw std::bad_alloc();
    madvise(home, bytes, MADV_NOHUGEPAGE);  // small pages: an untouched page costs nothing

    // The set is built in scratch memory of huge pages (building touches every byte, a fault per
    // 2 MB instead of per page), and only its pages that are not all zero are copied home: the
    // rest of home is zero already. Being trivially copyable, the set is its bytes.
    const size_t scratchBytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    unsigned char* raw = mapAnonymous(scratchBytes + kHugePage);
    if (!raw)
        return ::new (home) CammerSingleton(camera, owner);  // built in place, every page touched
    auto* scratch = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(raw) + kHugePage - 1) &
                                                     ~std::uintptr_t(kHugePage - 1));
    madvise(scratch, scratchBytes, MADV_HUGEPAGE);
    ::new (scratch) CammerSingleton(camera, owner);
    for (size_t off = 0; off < bytes; off += page) {
        if (!zeroPage(scratch + off, page))
            std::memcpy(home + off, scratch + off, page);
    }
    munmap(raw, scratchBytes + kHugePage);
    return std::launder(reinterpret_cast<CammerSingleton*>(home));
}

void deleteParameterSet(CammerSingleton* set)
{
    if (!set)
        return;
    set->~CammerSingleton();
    munmap(set, mappingBytes());
}
