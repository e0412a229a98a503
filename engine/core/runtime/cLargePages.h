#pragma once

#include <cstddef>

// Large buffers that are about to be filled (a bank's sample data): the OS is asked to back
// them with huge pages, so filling one takes hundreds of times fewer page faults.
class cLargePages
{
public:
    // Advises the whole 2 MB pages inside the range; smaller ranges and systems without huge
    // pages are left as they are. Nothing is touched and the memory stays the caller's.
    static void advise(void* start, size_t bytes) noexcept;
};
