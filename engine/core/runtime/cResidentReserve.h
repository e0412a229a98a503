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

// A thread's stack is mapped page by page as its calls first reach down into it. A render's
// deepest calls come now and then (the calling thread runs the voices' filters itself when the
// engine's workers are busy, over ten kilobytes a frame), and the page they reach first would
// fault in the audio callback. A render and a worker touch the depth a render may reach, one byte
// a page, before they start: resident pages cost a few stores.
constexpr std::size_t kRenderStackReach = 64 * 1024;
void touchRenderStack() noexcept;
