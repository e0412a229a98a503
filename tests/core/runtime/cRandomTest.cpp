#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "core/runtime/cRandom.h"

// The engine's random numbers are the framework's 48-bit generator: voices stay in step with
// everything else that draws from it.
TEST(cRandom, FollowsTheSharedFrameworkGenerator)
{
    uint64_t seed = static_cast<uint64_t>(juce::Random::getSystemRandom().getSeed());
    for (int i = 0; i < 5; ++i)
    {
        seed = (seed * 25214903917ull + 11u) & 0xffffffffffffull;
        EXPECT_EQ(cRandom::next(), static_cast<int>(static_cast<uint32_t>(seed >> 16)));
    }
    EXPECT_EQ(static_cast<uint64_t>(juce::Random::getSystemRandom().getSeed()), seed);
}
