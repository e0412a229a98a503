#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bank/model/cXSampleData.h"

// The sample memory of the banks loaded in this process, by its content: a bank whose samples
// equal those of a bank already in memory (another instance in the same host reading the same
// file, say) keeps the block already there instead of a copy of its own. The content is what
// counts, never the file's name, size or time: a file rewritten in place with other samples
// keeps all three. Holds no block itself; a block goes with the last bank that uses it. Safe
// from any thread; the audio thread never calls it.
class cXSampleStore
{
public:
    // A 64-bit hash of bytes fed in pieces of any size, fast enough to run on each piece as it
    // is read, while the piece is still in the cache. Not a check against a crafted collision:
    // blocks are compared whole before one is shared.
    class Hash
    {
    public:
        void add(const void* data, size_t size) noexcept;
        uint64_t value() const noexcept;

    private:
        void addStripe(const uint8_t* stripe) noexcept;

        uint64_t m_lanes[4] = { 0x60ea27eeadc0b5d6ull, 0xc2b2ae3d27d4eb4full, 0x0ull, 0x61c8864e7a143579ull };
        uint64_t m_total = 0;
        uint8_t m_tail[32] = {};
        size_t m_tailSize = 0;
    };

    struct Key
    {
        uint64_t words = 0;
        uint64_t lowBytes = 0;
        uint32_t count = 0;
        bool hasLowBytes = false;

        bool isValid() const { return count > 0; }
    };

    // The key of a block whose words and low bytes (when it keeps them) hashed as given.
    static Key keyOf(const cXSampleData::Block& block, const Hash& words, const Hash& lowBytes);
    // The live block holding the same words and low bytes as `block`, which is then dropped by
    // the caller; otherwise `block`, kept as the one holding that content.
    static std::shared_ptr<const cXSampleData::Block> offer(const Key& key,
                                                            std::shared_ptr<const cXSampleData::Block> block);
    // Live blocks known (for tests and benchmarks).
    static int getBlockCount();
};
