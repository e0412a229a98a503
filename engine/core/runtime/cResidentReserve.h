#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

// reserve() maps nothing: the pages of a fresh allocation are first touched by whatever fills
// it, and when that is the audio thread (a note held, a tone's parameters copied in) it takes a
// page fault there. Reserving with this writes the spare capacity once, on the thread that
// builds the owner, so the audio thread later fills pages already resident. No element is
// constructed in the spare room: it is only storage.
template <typename T, typename Allocator>
void reserveResident(std::vector<T, Allocator>& v, std::size_t count)
{
    v.reserve(count);
    if (v.capacity() > v.size())
        std::memset(static_cast<void*>(v.data() + v.size()), 0, (v.capacity() - v.size()) * sizeof(T));
}
