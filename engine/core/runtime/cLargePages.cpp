/*
 * Rounds the range inward to 2 MB boundaries and passes only whole huge pages to madvise on Linux;
 * elsewhere it does nothing.
 */
#include "core/runtime/cLargePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void cLargePages::advise(void* start, size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    // Start 0x1F0000 with 4 MB gives begin 0x200000 and end 0x400000: one page.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}
