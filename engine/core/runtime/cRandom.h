#pragma once

#include <cstdint>

// Random integers for what shapes the sound (random tune, organ clicks, tremolo sides). Each
// engine owns its own generator with a fixed seed, so the same MIDI renders the same on every
// run and in every instance; no state is shared between engines.
class cRandom
{
public:
    static constexpr uint64_t kDefaultSeed = 0x5DEECE66DULL;

    explicit cRandom(uint64_t seed = kDefaultSeed) noexcept;
    virtual ~cRandom() = default;

    // 48-bit linear congruential step; bits 16 to 47 of the new state as a signed 32-bit value.
    int next() noexcept;
    void setSeed(uint64_t seed) noexcept;

    // Tests replace this generator's numbers with their own source; null restores it.
    void setTestSource(int (*source)()) noexcept { m_testSource = source; }

private:
    uint64_t m_state;
    int (*m_testSource)() = nullptr;
};
