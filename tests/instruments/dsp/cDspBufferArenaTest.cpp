#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "instruments/dsp/cDspBufferArena.h"
#include "instruments/dsp/cDspDelayLine.h"

TEST(cDspBufferArena, ServesAlignedBlocksUntilFullThenCountsWhatItCouldNotServe)
{
    cDspBufferArena arena;
    arena.reserve(100);
    ASSERT_EQ(arena.getCapacity(), 112u);

    void* a = arena.allocate(3, 4);
    void* b = arena.allocate(40, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % cDspBufferArena::kAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % cDspBufferArena::kAlignment, 0u);
    EXPECT_GE(static_cast<char*>(b) - static_cast<char*>(a), 16);
    EXPECT_TRUE(arena.owns(a) && arena.owns(b));
    int local = 0;
    EXPECT_FALSE(arena.owns(&local));

    EXPECT_EQ(arena.allocate(64, 16), nullptr);   // 16 + 48 used, 64 more do not fit
    EXPECT_EQ(arena.allocate(8, 32), nullptr);    // over-aligned
    EXPECT_EQ(arena.getRequested(), 16u + 48u + 64u + 16u);

    arena.reset();
    EXPECT_EQ(arena.allocate(112, 16), a);
    EXPECT_EQ(arena.getUsed(), 112u);
}

TEST(cDspBufferArena, StockServesLargeEnoughBlocksAndKeepsABoundedNumber)
{
    // Sizes no other test here uses, so blocks left in the process-wide stock do not count.
    constexpr std::size_t kSmall = 3u << 20, kLarge = 5u << 20;
    cDspBufferArena::stock(kSmall, 2);
    const int small = cDspBufferArena::getStocked(kSmall);
    ASSERT_GE(small, 2);
    {
        cDspBufferArena arena;
        arena.reserve(kSmall);
        EXPECT_EQ(cDspBufferArena::getStocked(kSmall), small - 1);
        EXPECT_GE(arena.getCapacity(), kSmall);
        void* all = arena.allocate(kSmall, 16);
        ASSERT_NE(all, nullptr);
        std::memset(all, 1, kSmall);

        // Too large for any block waiting: the heap serves, the stock is left alone.
        cDspBufferArena large;
        large.reserve(kLarge);
        EXPECT_EQ(cDspBufferArena::getStocked(kSmall), small - 1);
        EXPECT_NE(large.allocate(kLarge, 16), nullptr);
    }
    // Both went back: the large block counts as large enough for the small size too.
    EXPECT_EQ(cDspBufferArena::getStocked(kSmall), small + 1);
    EXPECT_GE(cDspBufferArena::getStocked(kLarge), 1);

    // Stocking for a larger size frees what is too small for it.
    cDspBufferArena::stock(kLarge, 1);
    EXPECT_EQ(cDspBufferArena::getStocked(kSmall), cDspBufferArena::getStocked(kLarge));

    // More given back than the stock holds are freed.
    {
        std::vector<cDspBufferArena> arenas(cDspBufferArena::kStockSize + 4);
        for (cDspBufferArena& arena : arenas)
            arena.reserve(64);
    }
    EXPECT_EQ(cDspBufferArena::getStocked(16), cDspBufferArena::kStockSize);
}

TEST(cDspBufferArena, BuffersBuiltInAScopeLiveInItsArenaAndNowhereElse)
{
    cDspBufferArena arena;
    arena.reserve(1 << 16);

    cDspDelayLine outside;
    outside.setMaxDelaySamples(1000);
    EXPECT_EQ(arena.getUsed(), 0u);

    {
        const cDspBufferArena::Scope scope(&arena);
        cDspDelayLine inside;
        inside.setMaxDelaySamples(1000);
        EXPECT_GE(arena.getUsed(), 4000u);

        // Another thread builds on the heap while this one's scope is open.
        const std::size_t used = arena.getUsed();
        std::thread([] {
            cDspDelayLine other;
            other.setMaxDelaySamples(1000);
        }).join();
        EXPECT_EQ(arena.getUsed(), used);

        {
            const cDspBufferArena::Scope heap(nullptr);
            cDspDelayLine nested;
            nested.setMaxDelaySamples(1000);
            EXPECT_EQ(arena.getUsed(), used);
        }
        cDspDelayLine afterNested;
        EXPECT_GT(arena.getUsed(), used);
    }
    EXPECT_EQ(cDspBufferArena::current(), nullptr);
}

TEST(cDspBufferArena, ACopyMadeOutsideTheScopeOwnsItsBuffer)
{
    cDspBufferArena arena;
    arena.reserve(1 << 16);
    cDspDelayLine* original = nullptr;
    {
        const cDspBufferArena::Scope scope(&arena);
        original = new cDspDelayLine();
        original->setMaxDelaySamples(100);
    }
    for (int i = 1; i <= 100; ++i)
        original->write(static_cast<float>(i));
    const std::size_t used = arena.getUsed();
    cDspDelayLine copy(*original);
    EXPECT_EQ(arena.getUsed(), used);
    delete original;

    // The owner reuses its arena; the copy must not see it.
    arena.reset();
    std::memset(arena.allocate(used, 16), 0xff, used);
    for (int k = 1; k <= 100; ++k)
        ASSERT_EQ(copy.tap(k), static_cast<float>(101 - k)) << k;
}
