#pragma once

// Gives the system back what a freed instance's memory the C library keeps. Its allocator holds
// freed room in its heaps and in each thread's arena for later use and returns little of it by
// itself (an instance's large blocks come from the heap once a freed one has raised its
// threshold for mapping blocks of their own), so a host that removes instances while others play
// would otherwise keep most of their memory for the life of its process. Called on the host's
// thread right after an instance is deleted, never on an audio thread: it walks every heap of the
// process.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace q7r
{
inline void giveFreedMemoryBack() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
}
