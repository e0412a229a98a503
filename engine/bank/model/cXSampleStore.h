#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bank/model/cXSampleData.h"

// The sample memory of the banks loaded in this process, by the file it was read from (full
// path, size and modification time): a bank read again from an unchanged file, by another
// instance in the same host, shares the words already in memory instead of a copy of its own.
// Holds no block itself; a block goes with the last bank that uses it. Safe from any thread;
// the audio thread never calls it.
class cXSampleStore
{
public:
    struct Key
    {
        std::string path;
        int64_t size = 0;
        int64_t modified = 0;

        bool isValid() const { return !path.empty() && size > 0; }
    };

    // The key of the file as it is now; invalid for a missing or empty file.
    static Key keyOf(const std::string& path);
    // The live block read from that file, or null.
    static std::shared_ptr<const cXSampleData::Block> find(const Key& key);
    // Keeps the block as the one read from that file, unless another load of the same samples
    // registered one in the meantime: returns the block to use.
    static std::shared_ptr<const cXSampleData::Block> offer(const Key& key,
                                                            std::shared_ptr<const cXSampleData::Block> block);
    // Live blocks known (for tests and benchmarks).
    static int getBlockCount();
    // Words compared to tell that a block holds the samples a file now starts with: the key
    // names the file, but a file rewritten within the clock's resolution keeps size and time.
    static constexpr uint32_t kCheckedWords = 4096;
    // `head` holds the first `headCount` of the file's `count` words.
    static bool startsWith(const cXSampleData::Block& block, const int16_t* head, uint32_t headCount, uint32_t count);
};
