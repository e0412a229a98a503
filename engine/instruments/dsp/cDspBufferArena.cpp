#include "instruments/dsp/cDspBufferArena.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <thread>

namespace
{
constexpr int kEntryCount = 64;

// One entry per thread inside a scope. Only the owning thread reads or writes an entry's arena;
// other threads look at its thread id alone.
struct ScopeEntry
{
    std::atomic<std::thread::id> thread{};
    cDspBufferArena* arena = nullptr;
};

ScopeEntry g_entries[kEntryCount];
// Lets every buffer built outside any scope skip the search.
std::atomic<int> g_activeEntries{ 0 };

int findEntry(std::thread::id self) noexcept
{
    for (int i = 0; i < kEntryCount; ++i)
        if (g_entries[i].thread.load(std::memory_order_acquire) == self)
            return i;
    return -1;
}

std::size_t roundUp(std::size_t bytes) noexcept
{
    return (bytes + cDspBufferArena::kAlignment - 1) & ~(cDspBufferArena::kAlignment - 1);
}

// A block starts with its capacity; the storage follows, over-allocated by one alignment step so
// the first buffer can start aligned.
constexpr std::size_t kHeader = 16;

std::size_t capacityOf(const unsigned char* block) noexcept
{
    std::size_t capacity = 0;
    std::memcpy(&capacity, block, sizeof capacity);
    return capacity;
}

unsigned char* newBlock(std::size_t capacity)
{
    const std::size_t size = kHeader + capacity + cDspBufferArena::kAlignment;
    auto* block = new unsigned char[size];
    std::memset(block, 0, size);
    std::memcpy(block, &capacity, sizeof capacity);
    return block;
}

// Each slot is empty or owns one block; a block changes hands by one exchange, so taking and
// giving back never wait (the audio thread does both).
std::atomic<unsigned char*> g_stock[cDspBufferArena::kStockSize];

// What waits in the stock goes with the module: a host unloads a plug-in's binary with its last
// instance and loads it afresh for the next (LV2 hosts do), and each load would otherwise leave
// its stock behind.
struct StockRelease
{
    ~StockRelease()
    {
        for (auto& slot : g_stock)
            delete[] slot.exchange(nullptr, std::memory_order_acq_rel);
    }
} g_stockRelease;

// The smallest stocked block of `capacity` to `limit` bytes, or null.
unsigned char* takeBlock(std::size_t capacity, std::size_t limit) noexcept
{
    for (int attempt = 0; attempt < cDspBufferArena::kStockSize; ++attempt)
    {
        std::atomic<unsigned char*>* best = nullptr;
        unsigned char* bestBlock = nullptr;
        for (auto& slot : g_stock)
        {
            unsigned char* block = slot.load(std::memory_order_acquire);
            if (block == nullptr)
                continue;
            const std::size_t size = capacityOf(block);
            if (size >= capacity && size <= limit && (bestBlock == nullptr || size < capacityOf(bestBlock)))
            {
                best = &slot;
                bestBlock = block;
            }
        }
        if (best == nullptr)
            return nullptr;
        // Another arena may have taken it meanwhile: look again.
        if (best->compare_exchange_strong(bestBlock, nullptr, std::memory_order_acq_rel))
            return bestBlock;
    }
    return nullptr;
}

bool giveBlock(unsigned char* block) noexcept
{
    for (auto& slot : g_stock)
    {
        unsigned char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block, std::memory_order_acq_rel))
            return true;
    }
    return false;
}
}

cDspBufferArena::cDspBufferArena() noexcept = default;

cDspBufferArena::~cDspBufferArena()
{
    release();
}

void cDspBufferArena::release() noexcept
{
    for (unsigned char* block : { m_block, m_borrowed })
        if (block != nullptr && !giveBlock(block))
            delete[] block;
    m_block = nullptr;
    m_borrowed = nullptr;
    use(nullptr);
}

void cDspBufferArena::use(unsigned char* block) noexcept
{
    m_storage = block != nullptr ? block + kHeader : nullptr;
    m_capacity = block != nullptr ? capacityOf(block) : 0;
}

bool cDspBufferArena::fit(std::size_t bytes) noexcept
{
    const std::size_t capacity = roundUp(bytes);
    reset();
    // One reserved with nothing only counts, and stays so.
    if (m_block == nullptr)
        return capacity == 0;
    if (capacity <= capacityOf(m_block))
    {
        if (m_borrowed != nullptr && giveBlock(m_borrowed))
            m_borrowed = nullptr;
        use(m_block);
        return true;
    }
    if (m_borrowed != nullptr && capacityOf(m_borrowed) < capacity && giveBlock(m_borrowed))
        m_borrowed = nullptr;
    if (m_borrowed == nullptr)
        m_borrowed = takeBlock(capacity, std::numeric_limits<std::size_t>::max());
    if (m_borrowed == nullptr || capacityOf(m_borrowed) < capacity)
    {
        use(m_block);
        return false;
    }
    use(m_borrowed);
    return true;
}

void cDspBufferArena::reserve(std::size_t bytes)
{
    const std::size_t capacity = roundUp(bytes);
    release();
    if (capacity > 0)
    {
        // A far larger block is left for the arenas that borrow room for large effects.
        m_block = takeBlock(capacity, 2 * capacity);
        if (m_block == nullptr)
            m_block = newBlock(capacity);
        use(m_block);
    }
    reset();
}

void cDspBufferArena::stock(std::size_t bytes, int count)
{
    const std::size_t capacity = roundUp(bytes);
    int waiting = 0;
    for (auto& slot : g_stock)
    {
        unsigned char* block = slot.load(std::memory_order_acquire);
        if (block == nullptr)
            continue;
        if (capacityOf(block) >= capacity)
            ++waiting;
        else if (slot.compare_exchange_strong(block, nullptr, std::memory_order_acq_rel))
            delete[] block;
    }
    for (; waiting < count; ++waiting)
    {
        unsigned char* block = newBlock(capacity);
        if (!giveBlock(block))
        {
            delete[] block;
            return;
        }
    }
}

int cDspBufferArena::getStocked(std::size_t bytes) noexcept
{
    const std::size_t capacity = roundUp(bytes);
    int waiting = 0;
    for (auto& slot : g_stock)
    {
        const unsigned char* block = slot.load(std::memory_order_acquire);
        if (block != nullptr && capacityOf(block) >= capacity)
            ++waiting;
    }
    return waiting;
}

void cDspBufferArena::reset() noexcept
{
    m_used = 0;
    m_requested = 0;
}

void* cDspBufferArena::allocate(std::size_t bytes, std::size_t alignment) noexcept
{
    const std::size_t size = roundUp(bytes == 0 ? 1 : bytes);
    m_requested += size;
    if (alignment > kAlignment || m_storage == nullptr || size > m_capacity - m_used)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(m_storage);
    const std::uintptr_t aligned = (base + kAlignment - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1);
    void* p = reinterpret_cast<void*>(aligned + m_used);
    m_used += size;
    return p;
}

bool cDspBufferArena::owns(const void* p) const noexcept
{
    if (m_storage == nullptr)
        return false;
    const auto* q = static_cast<const unsigned char*>(p);
    const unsigned char* begin = m_storage;
    return q >= begin && q < begin + m_capacity + kAlignment;
}

cDspBufferArena::Scope::Scope(cDspBufferArena* arena) noexcept
{
    const std::thread::id self = std::this_thread::get_id();
    m_entry = findEntry(self);
    if (m_entry < 0)
    {
        for (int i = 0; i < kEntryCount && m_entry < 0; ++i)
        {
            std::thread::id none{};
            if (g_entries[i].thread.compare_exchange_strong(none, self, std::memory_order_acq_rel))
            {
                m_entry = i;
                m_claimed = true;
            }
        }
        // All entries taken: the buffers go to the heap, which is still correct.
        if (m_entry < 0)
            return;
        g_entries[m_entry].arena = nullptr;
        g_activeEntries.fetch_add(1, std::memory_order_acq_rel);
    }
    m_previous = g_entries[m_entry].arena;
    g_entries[m_entry].arena = arena;
}

cDspBufferArena::Scope::~Scope()
{
    if (m_entry < 0)
        return;
    g_entries[m_entry].arena = m_previous;
    if (m_claimed)
    {
        g_activeEntries.fetch_sub(1, std::memory_order_acq_rel);
        g_entries[m_entry].thread.store(std::thread::id(), std::memory_order_release);
    }
}

cDspBufferArena* cDspBufferArena::current() noexcept
{
    if (g_activeEntries.load(std::memory_order_acquire) == 0)
        return nullptr;
    const int entry = findEntry(std::this_thread::get_id());
    return entry >= 0 ? g_entries[entry].arena : nullptr;
}
