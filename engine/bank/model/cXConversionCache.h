#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

// The last results of one costly pure conversion (a pow or a sine of a bank amount), by input:
// a note start converts the same few amounts again and again. Direct mapped, 2^kBits entries,
// inputs compared bit for bit; the same input always gives back exactly the value the
// conversion returned for it. One is shared by every thread (keep it static, never
// thread_local: a plug-in loaded at run time would allocate a thread's local storage on its
// first note): each entry holds its input and output in one word, read and written whole, so a
// thread never pairs one thread's input with another's output. It holds no heap memory.
template <typename tInput = int32_t, typename tOutput = float, int kBits = 6>
class cXConversionCache
{
public:
    template <typename tConvert>
    tOutput get(tInput input, tConvert&& convert) noexcept
    {
        uint32_t in = 0;
        std::memcpy(&in, &input, sizeof(input));
        const uint32_t slot = static_cast<uint32_t>((uint64_t{ in } * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
        const uint64_t entry = m_entries[slot].load(std::memory_order_relaxed);
        // An empty entry is 0: an input of 0 bits converted to 0 bits is simply never kept.
        if (entry != 0 && static_cast<uint32_t>(entry >> 32) == in)
        {
            tOutput output;
            const auto out = static_cast<uint32_t>(entry);
            std::memcpy(&output, &out, sizeof(output));
            return output;
        }
        const tOutput output = convert(input);
        uint32_t out = 0;
        std::memcpy(&out, &output, sizeof(output));
        m_entries[slot].store((uint64_t{ in } << 32) | out, std::memory_order_relaxed);
        return output;
    }

private:
    static constexpr int kSize = 1 << kBits;
    static_assert(sizeof(tInput) == sizeof(uint32_t) && sizeof(tOutput) == sizeof(uint32_t), "32-bit input and output");
    static_assert(kBits > 0 && kBits <= 12, "a small table");
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "read on the audio thread");

    std::atomic<uint64_t> m_entries[kSize] = {};
};
