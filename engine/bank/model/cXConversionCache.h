#pragma once

#include <cstdint>

// The last results of one costly pure conversion (a pow or a sine of an integer bank amount),
// by input: a note start converts the same few amounts again and again. Direct mapped, 64
// entries; the same input always gives back exactly the float the conversion returned for it.
// Not shared between threads: keep one per thread (thread_local), it holds no heap memory.
class cXConversionCache
{
public:
    template <typename tConvert>
    float get(int32_t input, tConvert&& convert) noexcept
    {
        const uint32_t slot = (static_cast<uint32_t>(input) * 2654435761u) >> (32 - kBits);
        if (((m_filled >> slot) & 1u) != 0 && m_input[slot] == input)
            return m_output[slot];
        const float output = convert(input);
        m_input[slot] = input;
        m_output[slot] = output;
        m_filled |= uint64_t{ 1 } << slot;
        return output;
    }

private:
    static constexpr int kBits = 6;

    uint64_t m_filled = 0;
    int32_t m_input[1 << kBits] = {};
    float m_output[1 << kBits] = {};
};
