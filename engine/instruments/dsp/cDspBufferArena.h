#pragma once

#include <cstddef>

// Memory reserved ahead for the buffers of DSP blocks built on the audio thread. Allocation is a
// bump of an offset and freeing does nothing; reset forgets everything at once, after the owner
// has destroyed what lived there. With no room left allocate returns null and the caller falls
// back to the heap, so a short reservation costs a heap call, never a crash. An arena reserved
// with nothing counts what it was asked for: that is how big a reservation has to be.
//
// Storage comes from a stock shared by every arena in the process when it holds a block large
// enough, and goes back to it when the arena lets it go: a slot built or destroyed on the audio
// thread (a tone change builds an instrument's slots there) then costs neither a heap call nor a
// page fault. The stock is filled ahead, off the audio thread; without it the heap serves.
//
// An arena may keep its own storage small and borrow a stock block only while something larger
// lives in it (fit): an instrument whose insert slots hold small effects then holds no more than
// those need.
class cDspBufferArena
{
public:
    static constexpr std::size_t kAlignment = 16;
    // Blocks the stock keeps at most; more given back are freed.
    static constexpr int kStockSize = 16;

    cDspBufferArena() noexcept;
    ~cDspBufferArena();

    cDspBufferArena(const cDspBufferArena&) = delete;
    cDspBufferArena& operator=(const cDspBufferArena&) = delete;

    // New storage of at least `bytes`, written once so its pages are resident before the audio
    // thread needs them: a block from the stock when one is large enough. Gives the old storage
    // back: nothing may live in it.
    void reserve(std::size_t bytes);

    // Audio thread, while nothing lives in the arena: makes room for `bytes`, borrowing a stock
    // block when the arena's own storage is too small and handing a borrowed block back once its
    // own suffices again. Never allocates; false when no room could be found (the buffers then
    // go to the heap, as with a short reservation). An arena reserved with nothing borrows
    // nothing.
    bool fit(std::size_t bytes) noexcept;
    bool isBorrowing() const noexcept { return m_borrowed != nullptr; }

    // Fills the stock until `count` blocks of at least `bytes` wait there, freeing smaller ones
    // (left from another sample rate). Not for the audio thread: it allocates.
    static void stock(std::size_t bytes, int count);
    // Blocks of at least `bytes` waiting in the stock.
    static int getStocked(std::size_t bytes) noexcept;
    std::size_t getCapacity() const noexcept { return m_capacity; }
    std::size_t getUsed() const noexcept { return m_used; }
    // Bytes asked for since the last reset, served or not (each request rounded to kAlignment).
    std::size_t getRequested() const noexcept { return m_requested; }

    // Null when the arena has no room or the alignment is above kAlignment.
    void* allocate(std::size_t bytes, std::size_t alignment) noexcept;
    bool owns(const void* p) const noexcept;
    void reset() noexcept;

    // While a scope lives, buffers whose allocator is built on this thread draw from its arena
    // (null: the heap). Scopes nest. Thread ids rather than thread-local storage: a plug-in
    // module carries no thread-local state.
    class Scope
    {
    public:
        explicit Scope(cDspBufferArena* arena) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int m_entry = -1;
        bool m_claimed = false;
        cDspBufferArena* m_previous = nullptr;
    };

    // The arena of the innermost scope on the calling thread, or null.
    static cDspBufferArena* current() noexcept;

private:
    void release() noexcept;
    void use(unsigned char* block) noexcept;

    // A block: its capacity in a header, then the storage (see the .cpp). The arena's own block
    // and one borrowed from the stock by fit; m_storage is that of the one in use.
    unsigned char* m_block = nullptr;
    unsigned char* m_borrowed = nullptr;
    unsigned char* m_storage = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::size_t m_requested = 0;
};
