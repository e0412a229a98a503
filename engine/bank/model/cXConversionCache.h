#pragma once

#include <cstdint>
#include <cstring>

// The last results of one costly pure conversion (a pow or a sine of a bank amount), by input:
// a note start converts the same few amounts again and again. Direct mapped, 2^kBits entries,
// inputs compared bit for bit; the same input always gives back exactly the value the
// conversion returned for it. Not shared between threads: keep one per thread (thread_local),
// it holds no heap memory.
template <typename tInput = int32_t, typename tOutput = float, int kBits = 6>
class cXConversionCache
{
public:
    template <typename tConvert>
    tOutput get(tInput input, tConvert&& convert) noexcept
    {
        Bits bits = 0;
        std::memcpy(&bits, &input, sizeof(input));
        const uint32_t slot = static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
        uint64_t& filled = m_filled[slot / 64];
        const uint64_t mask = uint64_t{ 1 } << (slot % 64);
        if ((filled & mask) != 0 && m_input[slot] == bits)
            return m_output[slot];
        const tOutput output = convert(input);
        m_input[slot] = bits;
        m_output[slot] = output;
        filled |= mask;
        return output;
    }

private:
    using Bits = uint64_t;
    static constexpr int kSize = 1 << kBits;
    static_assert(sizeof(tInput) <= sizeof(Bits), "inputs up to 64 bits");
    static_assert(kBits > 0 && kBits <= 12, "a small table");

    uint64_t m_filled[(kSize + 63) / 64] = {};
    Bits m_input[kSize] = {};
    tOutput m_output[kSize] = {};
};
