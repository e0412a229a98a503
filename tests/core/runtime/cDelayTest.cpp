/*
 * Checks that cDelay splits nanoseconds into whole seconds and a remainder, and that its sleep
 * calls wait at least as long as asked.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/runtime/cDelay.h"

TEST(cDelay, SplitsIntoSecondsAndNanoseconds)
{
    int64_t seconds = -1;
    long remainder = -1;
    // 1500 ms is 1500000000 ns, which splits into 1 s and 500000000 ns.
    cDelay::splitNanoseconds(uint64_t { 1500 } * 1000000u, seconds, remainder);
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(remainder, 500000000L);
    // The largest millisecond count does not overflow.
    cDelay::splitNanoseconds(uint64_t { 0xffffffffu } * 1000000u, seconds, remainder);
    EXPECT_EQ(seconds, 4294967);
    EXPECT_EQ(remainder, 295000000L);
}

TEST(cDelay, SleepsAtLeastTheGivenTime)
{
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    cDelay::sleepMilliseconds(0);
    cDelay::sleepMicroseconds(0);
    cDelay::sleepSeconds(0);
    cDelay::sleepMilliseconds(15);
    cDelay::sleepMicroseconds(5000);
    // 15 ms plus 5000 µs make the 20 ms floor; the zero-length calls only need to return, and the
    // steady clock is not moved by wall-clock changes.
    EXPECT_GE(clock::now() - t0, std::chrono::milliseconds(20));
}
