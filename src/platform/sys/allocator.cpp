#include "platform/sys/allocator.h"

#include <malloc.h>

namespace allocator {

void setUp()
{
    mallopt(M_ARENA_MAX, kArenas);
    // Large blocks (the camera frames, the window pictures of the shared video: 8 MB each) stay
    // with the allocator once freed. By default the first ones are mapped for each use and the
    // heap's free top goes back to the system, and each new picture then pays a fault per page
    // (2,000 faults, 25 ms in the GUI thread) where a kept one costs none.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

}  // namespace allocator
