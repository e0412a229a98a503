/*
 * Lets banks share sample memory by content. A loader feeds the words and low bytes through Hash
 * while reading, turns the two hashes into a Key with keyOf, and calls offer. offer looks the key
 * up, under a mutex, in a process-wide map of weak pointers. A live block under that key with
 * equal bytes is returned for sharing; otherwise the offered block becomes the key's entry.
 * Entries whose blocks were all released are pruned on each call, and since the map holds weak
 * pointers it never keeps a block alive.
 */
#include "bank/model/cXSampleStore.h"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace
{
constexpr uint64_t kPrime1 = 0x9e3779b185ebca87ull;
constexpr uint64_t kPrime2 = 0xc2b2ae3d27d4eb4full;
constexpr uint64_t kPrime3 = 0x165667b19e3779f9ull;
constexpr uint64_t kPrime4 = 0x85ebca77c2b2ae63ull;

// Callers pass 1 to 63 only; a shift by 64 would be undefined.
uint64_t rotate(uint64_t x, int bits) noexcept
{
    return (x << bits) | (x >> (64 - bits));
}

// memcpy reads the eight bytes at any alignment, in host byte order.
uint64_t load64(const uint8_t* p) noexcept
{
    uint64_t x;
    std::memcpy(&x, p, sizeof(x));
    return x;
}

uint64_t mixLane(uint64_t lane, uint64_t input) noexcept
{
    return rotate(lane + input * kPrime2, 31) * kPrime1;
}

uint64_t finish(uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
}

// Orders keys by the words hash, then the low-bytes hash, count and flag, so two keys are the same
// entry only when all four fields match.
struct KeyLess
{
    bool operator()(const cXSampleStore::Key& a, const cXSampleStore::Key& b) const
    {
        return std::tie(a.words, a.lowBytes, a.count, a.hasLowBytes)
               < std::tie(b.words, b.lowBytes, b.count, b.hasLowBytes);
    }
};

// Word for word and byte for byte: a hash alone could be made to match.
bool sameContent(const cXSampleData::Block& a, const cXSampleData::Block& b)
{
    // Blocks differ when their counts differ, when either has no words, or when only one of them
    // has low bytes.
    if (a.count != b.count || !a.words || !b.words || (a.lowBytes == nullptr) != (b.lowBytes == nullptr))
        return false;
    if (std::memcmp(a.words.get(), b.words.get(), static_cast<size_t>(a.count) * 2) != 0)
        return false;
    return !a.lowBytes || std::memcmp(a.lowBytes.get(), b.lowBytes.get(), a.count) == 0;
}

struct Registry
{
    std::mutex lock;
    // Holds at most one block per key. A second content under an equal key replaces the older
    // entry in offer.
    std::map<cXSampleStore::Key, std::weak_ptr<const cXSampleData::Block>, KeyLess> blocks;

    // Forgets blocks whose last bank went.
    void prune()
    {
        // erase returns the following iterator, so the loop steps forward itself only when it
        // keeps an entry.
        for (auto it = blocks.begin(); it != blocks.end();)
            it = it->second.expired() ? blocks.erase(it) : std::next(it);
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Made as the library loads, with the destructor's registration (which allocates).
[[maybe_unused]] const Registry& g_registryAtStart = registry();
}

// Each 32-byte stripe feeds four 8-byte lanes, one lane each.
void cXSampleStore::Hash::addStripe(const uint8_t* stripe) noexcept
{
    for (int lane = 0; lane < 4; ++lane)
        m_lanes[lane] = mixLane(m_lanes[lane], load64(stripe + lane * 8));
}

// The result depends only on the bytes in order, never on how they were split: 10 bytes then 30
// form the same first stripe as 40 bytes in one call.
void cXSampleStore::Hash::add(const void* data, size_t size) noexcept
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_total += size;
    // Bytes left over from the previous call are topped up to a full stripe first. If this call
    // cannot fill the stripe, they wait for the next call.
    if (m_tailSize > 0)
    {
        // With 20 bytes held, a 5-byte call takes 5 and returns with 25 held. A 50-byte call takes
        // 12, hashes that stripe, then one more whole stripe, and keeps 6.
        const size_t taken = size < 32 - m_tailSize ? size : 32 - m_tailSize;
        std::memcpy(m_tail + m_tailSize, p, taken);
        m_tailSize += taken;
        p += taken;
        size -= taken;
        if (m_tailSize < 32)
            return;
        addStripe(m_tail);
        m_tailSize = 0;
    }
    for (; size >= 32; p += 32, size -= 32)
        addStripe(p);
    // Fewer than 32 bytes are left here; they become the new tail.
    std::memcpy(m_tail, p, size);
    m_tailSize = size;
}

uint64_t cXSampleStore::Hash::value() const noexcept
{
    // Folds the four lanes and adds the total length, then mixes in the tail, eight bytes at a
    // time and then byte by byte. The state is not changed, so value can be read in the middle of
    // a stream.
    uint64_t h = rotate(m_lanes[0], 1) + rotate(m_lanes[1], 7) + rotate(m_lanes[2], 12) + rotate(m_lanes[3], 18);
    for (const uint64_t lane : m_lanes)
        h = (h ^ mixLane(0, lane)) * kPrime1 + kPrime4;
    h += m_total;
    size_t i = 0;
    for (; i + 8 <= m_tailSize; i += 8)
        h = rotate(h ^ mixLane(0, load64(m_tail + i)), 27) * kPrime1 + kPrime4;
    for (; i < m_tailSize; ++i)
        h = rotate(h ^ (m_tail[i] * kPrime3), 11) * kPrime1;
    return finish(h);
}

cXSampleStore::Key cXSampleStore::keyOf(const cXSampleData::Block& block, const Hash& words, const Hash& lowBytes)
{
    Key key;
    // Without words the count stays 0, which isValid rejects, so offer hands the block back
    // unshared.
    if (!block.words)
        return key;
    key.count = block.count;
    key.words = words.value();
    key.hasLowBytes = block.lowBytes != nullptr;
    // Without low bytes their hash is left at 0, whatever was fed into that Hash.
    key.lowBytes = key.hasLowBytes ? lowBytes.value() : 0;
    return key;
}

std::shared_ptr<const cXSampleData::Block> cXSampleStore::offer(const Key& key,
                                                                std::shared_ptr<const cXSampleData::Block> block)
{
    // Invalid keys, null blocks and empty blocks bypass the registry and come back as given.
    if (!key.isValid() || !block || block->count == 0)
        return block;
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Keeps the map down to live blocks while the lock is held.
    r.prune();
    // operator[] inserts an empty entry for a new key, and locking that entry yields null.
    std::weak_ptr<const cXSampleData::Block>& entry = r.blocks[key];
    // A matching hash alone never shares a block; only byte-equal content does.
    if (std::shared_ptr<const cXSampleData::Block> existing = entry.lock())
        if (sameContent(*existing, *block))
            return existing;
    // For a new key, or for an equal key holding other bytes, the offered block takes the entry. A
    // block already in use under that key stays with its banks but is no longer found.
    entry = block;
    return block;
}

int cXSampleStore::getBlockCount()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Counts only the blocks that were live when the prune ran.
    r.prune();
    return static_cast<int>(r.blocks.size());
}
