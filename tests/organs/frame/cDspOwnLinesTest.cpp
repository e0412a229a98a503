#include <gtest/gtest.h>

#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "organs/frame/cDspOwnLines.h"

// The lines are taken once, sit at their positions with the rest empty, and all go back to the
// pool; without a pool nothing is taken.
TEST(cDspOwnLines, TakesItsLinesOnceAndGivesThemAllBack)
{
    cDspMixerLine pool;
    const int before = pool.allocate();
    cDspOwnLines lines(5);
    EXPECT_FALSE(lines.take(nullptr));
    EXPECT_EQ(lines.getBusLine()[0], -1);

    ASSERT_TRUE(lines.take(&pool));
    EXPECT_FALSE(lines.take(&pool));
    for (int k = 0; k < 5; ++k)
    {
        const int line = lines.getBusLine()[k];
        EXPECT_NE(line, before);
        EXPECT_TRUE(pool.isAllocated(line)) << k;
        for (int j = 0; j < k; ++j)
            EXPECT_NE(lines.getBusLine()[j], line);
    }
    EXPECT_EQ(lines.getBusLine()[5], -1);

    const cDspBusLine taken = lines.getBusLine();
    lines.giveBack(&pool);
    for (int k = 0; k < 5; ++k)
        EXPECT_FALSE(pool.isAllocated(taken[k])) << k;
    EXPECT_TRUE(pool.isAllocated(before));
    // Taken again after they went back.
    EXPECT_TRUE(lines.take(&pool));
}

TEST(cDspOwnLines, ResetClearsOnlyItsOwnLines)
{
    cDspMixerLine pool;
    cDspMixerBuffer buffer;
    const int other = pool.allocate();
    cDspOwnLines lines(2);
    ASSERT_TRUE(lines.take(&pool));
    for (int line : { other, lines.getBusLine()[0], lines.getBusLine()[1] })
        buffer.getLine(line)->beginWrite()[0] = 1.0f;
    lines.clear(&buffer);
    lines.clear(nullptr);
    EXPECT_EQ(buffer.getLine(other)->takeData()[0], 1.0f);
    for (int k = 0; k < 2; ++k)
    {
        const float* data = buffer.getLine(lines.getBusLine()[k])->takeData();
        EXPECT_TRUE(data == nullptr || data[0] == 0.0f) << k;
    }
}
