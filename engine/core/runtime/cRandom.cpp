/*
 * Advances a 48-bit state with a masked multiply-add, unless a test source replaces the numbers.
 */
#include "core/runtime/cRandom.h"

namespace
{
constexpr uint64_t kMultiplier = 25214903917ULL;
constexpr uint64_t kIncrement = 11ULL;
constexpr uint64_t kMask = (1ULL << 48) - 1;
}

cRandom::cRandom(uint64_t seed) noexcept : m_state(seed & kMask) {}

void cRandom::setSeed(uint64_t seed) noexcept
{
    m_state = seed & kMask;
}

int cRandom::next() noexcept
{
    if (m_testSource != nullptr)
        return m_testSource();
    m_state = (m_state * kMultiplier + kIncrement) & kMask;
    // The result is bits 16 to 47, so state bit 47 sets the sign.
    return static_cast<int>(static_cast<uint32_t>(m_state >> 16));
}
