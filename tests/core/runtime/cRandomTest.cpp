#include <gtest/gtest.h>

#include <cstdint>

#include "core/runtime/cRandom.h"

// Each engine draws from its own 48-bit generator: the numbers follow from the seed alone, and
// one engine's draws never move another's.
TEST(cRandom, FollowsItsSeedAloneAndSharesNoState)
{
    const uint64_t seed = 0x123456789ABCull;
    cRandom a(seed);
    cRandom b(seed);
    cRandom other(seed + 1);
    uint64_t state = seed;
    for (int i = 0; i < 5; ++i)
    {
        state = (state * 25214903917ull + 11u) & 0xffffffffffffull;
        const int expected = static_cast<int>(static_cast<uint32_t>(state >> 16));
        EXPECT_EQ(a.next(), expected);
        other.next();
        EXPECT_EQ(b.next(), expected);
    }

    cRandom fresh;
    cRandom again;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fresh.next(), again.next()) << "the default seed is fixed";
    fresh.setSeed(seed);
    EXPECT_EQ(fresh.next(), cRandom(seed).next());
}
