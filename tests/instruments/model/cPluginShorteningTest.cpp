/*
 * Tests cPluginCurve, a piecewise-linear lookup over points added in order, and cPluginShortening,
 * which maps the time since a key's last stamp to a value from 1 to 127. The shortening tests
 * check the mapping from milliseconds, and how update measures against a per-key 32-bit stamp and
 * then refreshes it.
 */
#include <gtest/gtest.h>

#include <string>
#include <cstdint>

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginCurve.h"
#include "instruments/model/cPluginShortening.h"

TEST(cPluginCurve, InterpolatesBetweenPointsAndHoldsTheEnds)
{
    cPluginCurve empty;
    EXPECT_EQ(empty.getValue(-3.0f), 0.0f);
    EXPECT_EQ(empty.getValue(50.0f), 0.0f);

    cPluginCurve flat;
    flat.addPoint({ 0.0f, 100.0f });
    flat.addPoint({ 9.0f, 100.0f });
    for (const float x : { -5.0f, 4.5f, 9.0f })
        EXPECT_FLOAT_EQ(flat.getValue(x), 100.0f) << x;

    cPluginCurve falling;
    falling.addPoint({ 28.0f, 6.0f });
    falling.addPoint({ 64.0f, 4.0f });
    falling.addPoint({ 96.0f, 0.4f });
    // 46 lies halfway between x 28 and x 64, so the value is halfway between 6 and 4, that is 5;
    // likewise 80 lies halfway between 64 and 96, giving (4 + 0.4) / 2 = 2.2.
    EXPECT_FLOAT_EQ(falling.getValue(46.0f), 5.0f);
    EXPECT_FLOAT_EQ(falling.getValue(0.0f), 6.0f);
    EXPECT_FLOAT_EQ(falling.getValue(127.0f), 0.4f);
    EXPECT_FLOAT_EQ(falling.getValue(80.0f), 2.2f);

    // Points are not sorted: below the first x gives its y, from the last x on the last y.
    cPluginCurve unordered;
    unordered.addPoint({ 10.0f, 1.0f });
    unordered.addPoint({ 5.0f, 2.0f });
    // 7 lies below the first point's x of 10, so it gets that point's y, 1; 20 lies past the last
    // point's x of 5, so it gets y 2.
    EXPECT_FLOAT_EQ(unordered.getValue(7.0f), 1.0f);
    EXPECT_FLOAT_EQ(unordered.getValue(20.0f), 2.0f);

    falling.clear();
    EXPECT_EQ(falling.getPointCount(), 0);
    EXPECT_EQ(falling.getValue(46.0f), 0.0f);
}

TEST(cPluginShortening, CurveValuesClampedToOneTo127)
{
    cPluginShortening shortening;
    struct Case
    {
        float ms;
        int value;
    };
    // Times of 0 or below give 127, longer times give lower values, and from 379 ms on the value
    // stays at 1.
    const Case cases[] = { { -10.0f, 127 }, { 0.0f, 127 }, { 35.0f, 116 }, { 70.0f, 105 }, { 150.0f, 70 },
                           { 310.0f, 14 },  { 350.0f, 7 },  { 378.0f, 2 },  { 379.0f, 1 },  { 5000.0f, 1 } };
    for (const Case& c : cases)
        EXPECT_EQ(shortening.getShortening(c.ms), c.value) << c.ms;
}

TEST(cPluginShortening, UpdateMeasuresFromTheKeysLastStamp)
{
    cPluginShortening shortening;
    EXPECT_EQ(shortening.update(60, 0), 1) << "a key never stamped has been silent long, even at time 0";
    shortening.stamp(60, 1000);
    EXPECT_EQ(shortening.update(60, 1070), 105) << "a key repeated at once gives a high value";
    // The previous update re-stamped the key at 1070, so 400 ms have passed, and that gives 1.
    EXPECT_EQ(shortening.update(60, 1470), 1) << "a slow repeat gives the lowest value";
    EXPECT_EQ(shortening.update(60, 1470), 127) << "update re-stamps the key";
    EXPECT_EQ(shortening.update(61, 1500), 1) << "each key keeps its own stamp";
    // The 32-bit stamps wrap with the clock.
    shortening.stamp(62, INT32_MAX - 20);
    // Subtracting with wraparound gives (INT32_MIN + 49) - (INT32_MAX - 20) = 70 ms, the same 105
    // as a plain 70 ms repeat.
    EXPECT_EQ(shortening.update(62, INT32_MIN + 49), 105);

    shortening.resetStamps();
    EXPECT_EQ(shortening.update(60, 1480), 1) << "a reset forgets every stamp";

    // Keys outside 0..127 never index the stamps and log nothing.
    cLog::getInstance().setLevel(1, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(shortening.update(128, 0), 0);
    EXPECT_EQ(shortening.update(-1, 0), 0);
    shortening.stamp(200, 0);
    shortening.stamp(-7, 0);
    const std::string logged = testing::internal::GetCapturedStderr();
    cLog::getInstance().setLevel(1, false);
    EXPECT_EQ(logged.find("SHORTENING"), std::string::npos);
}
