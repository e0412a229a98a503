#include "core/runtime/cResidentReserve.h"

// Out of line, so that its frame is below the caller's, where the render's calls will go.
__attribute__((noinline)) void touchRenderStack() noexcept
{
    unsigned char reach[kRenderStackReach];
    for (std::size_t at = 0; at < kRenderStackReach; at += 4096)
        reach[at] = 0;
    // The stores must happen though nothing reads them.
    asm volatile("" : : "r"(reach) : "memory");
}
