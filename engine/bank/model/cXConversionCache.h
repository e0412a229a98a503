#pragma once

#include <cstdint>
#include <cstring>

// The last results of one costly pure conversion (a pow or a sine of a bank amount), by input:
// a note start converts the same few amounts again and again. Direct mapped, 64 entries,
// inputs compared bit for bit; the same input always gives back exactly the value the
// conversion returned for it. Not shared between threads: keep one per thread (thread_local),
// it holds no heap memory.
template <typename tInput = int32_t, typename tOutput = float>
class cXConversionCache
{
public:
    template <typename tConvert>
    tOutput get(tInput input, tConvert&& convert) noexcept
    {
        Bits bits = 0;
        std::memcpy(&bits, &input, sizeof(input));
        const uint32_t slot = static_cast<uint32_t>((static_cast<uint64_t>(bits) * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
        if (((m_filled >> slot) & 1u) != 0 && m_input[slot] == bits)
            return m_output[slot];
        const tOutput output = convert(input);
        m_input[slot] = bits;
        m_output[slot] = output;
        m_filled |= uint64_t{ 1 } << slot;
        return output;
    }

private:
    static constexpr int kBits = 6;
    using Bits = uint64_t;
    static_assert(sizeof(tInput) <= sizeof(Bits), "inputs up to 64 bits");

    uint64_t m_filled = 0;
    Bits m_input[1 << kBits] = {};
    tOutput m_output[1 << kBits] = {};
};
