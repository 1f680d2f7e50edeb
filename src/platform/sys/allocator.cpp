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
    // The main arena grows in large steps. Each growth is a brk call, which waits for the
    // process's address-space lock; a thread at the lowest priority that maps, unmaps or protects
    // memory (an API answer of megabytes, an arena's heap growing) holds that lock while the busy
    // cores keep it off its core, and the GUI thread's brk then waited with it (595 ms in one
    // pass). With a large step the heap grows a few times in a run instead of with every picture
    // the cycle keeps; the pages of the step cost nothing until they are touched.
    mallopt(M_TOP_PAD, kHeapStep);
}

}  // namespace allocator
