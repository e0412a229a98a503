#pragma once

#include <cstddef>
#include <new>

#include "instruments/dsp/cDspBufferArena.h"

// Container allocator of the delay buffers: draws from the arena of the scope it was built in
// (cDspBufferArena::Scope) and from the heap without one or once the arena is full. Freeing
// memory of the arena does nothing. A copied container takes the arena of the copier's scope,
// so a copy never points into an arena that its owner may reset.
template <typename T>
class cDspArenaAllocator
{
public:
    using value_type = T;

    cDspArenaAllocator() noexcept : m_arena(cDspBufferArena::current()) {}
    explicit cDspArenaAllocator(cDspBufferArena* arena) noexcept : m_arena(arena) {}
    template <typename U>
    cDspArenaAllocator(const cDspArenaAllocator<U>& other) noexcept : m_arena(other.getArena())
    {
    }

    T* allocate(std::size_t n)
    {
        if (m_arena != nullptr)
            if (void* p = m_arena->allocate(n * sizeof(T), alignof(T)))
                return static_cast<T*>(p);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t) noexcept
    {
        if (m_arena != nullptr && m_arena->owns(p))
            return;
        ::operator delete(p);
    }

    cDspArenaAllocator select_on_container_copy_construction() const noexcept { return cDspArenaAllocator(); }

    cDspBufferArena* getArena() const noexcept { return m_arena; }

    template <typename U>
    bool operator==(const cDspArenaAllocator<U>& other) const noexcept
    {
        return m_arena == other.getArena();
    }
    template <typename U>
    bool operator!=(const cDspArenaAllocator<U>& other) const noexcept
    {
        return m_arena != other.getArena();
    }

private:
    cDspBufferArena* m_arena;
};
