/*
 * Checks the cXConveter conversions against table-driven expectations: each Case pairs a converter
 * with an input, an expected value and an absolute tolerance, and a single loop runs every row.
 * Further tests check that the left and right pan gains keep constant power with exact ends, and
 * that the type-name lookups fall back to "Undefined" past their tables.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "bank/model/cXConveter.h"

namespace
{
struct Case
{
    const char* what;
    // A plain function pointer, so every converter listed must be callable as a free or static
    // function from int32_t to float.
    float (*convert)(int32_t);
    int32_t input;
    double expected;
    // A tolerance of 0.0 demands an exact result; nonzero tolerances grow with the result's size
    // because a float is compared in double, e.g. 2^(10000/1200) ≈ 322.5 gets 1e-3.
    double tolerance;
};

// -32768 and anything below it are expected to give zero seconds, while -32767 still follows the
// formula; permille inputs are expected to be clamped to 0..1000.
const Case kCases[] = {
    { "timecents no time", cXConveter::timecentsToSeconds, -32768, 0.0, 0.0 },
    { "timecents far below", cXConveter::timecentsToSeconds, INT_MIN, 0.0, 0.0 },
    { "timecents shortest", cXConveter::timecentsToSeconds, -32767, std::pow(2.0, -32767.0 / 1200.0), 1e-14 },
    { "timecents -12000", cXConveter::timecentsToSeconds, -12000, 0.0009765625, 1e-9 },
    { "timecents 0", cXConveter::timecentsToSeconds, 0, 1.0, 0.0 },
    { "timecents 1200", cXConveter::timecentsToSeconds, 1200, 2.0, 1e-6 },
    { "timecents 10000", cXConveter::timecentsToSeconds, 10000, std::pow(2.0, 10000.0 / 1200.0), 1e-3 },
    { "centibels 0", cXConveter::centibelsToGain, 0, 1.0, 0.0 },
    { "centibels 200", cXConveter::centibelsToGain, 200, 0.1, 1e-7 },
    { "centibels 960", cXConveter::centibelsToGain, 960, 1.5849e-5, 1e-9 },
    { "centibels -60", cXConveter::centibelsToGain, -60, std::pow(10.0, 0.3), 1e-6 },
    { "permille below", cXConveter::permilleToLevel, -5, 1.0, 0.0 },
    { "permille 1", cXConveter::permilleToLevel, 1, 0.999, 1e-7 },
    { "permille 500", cXConveter::permilleToLevel, 500, 0.5, 0.0 },
    { "permille 999", cXConveter::permilleToLevel, 999, 0.001, 1e-7 },
    { "permille 1000", cXConveter::permilleToLevel, 1000, 0.0, 0.0 },
    { "permille max", cXConveter::permilleToLevel, INT_MAX, 0.0, 0.0 },
    { "key cents A4", cXConveter::keyCentsToHz, 6900, 440.0, 1e-4 },
    { "key cents A5", cXConveter::keyCentsToHz, 8100, 880.0, 1e-3 },
    { "key cents C4", cXConveter::keyCentsToHz, 6000, 440.0 * std::pow(2.0, -0.75), 1e-3 },
    { "key cents far below", cXConveter::keyCentsToHz, INT_MIN, 0.0, 0.0 },
    { "absolute cents 0", cXConveter::absoluteCentsToHz, 0, 8.176, 1e-6 },
    { "absolute cents 6900", cXConveter::absoluteCentsToHz, 6900, 440.011, 1e-3 },
    { "absolute cents cutoff max", cXConveter::absoluteCentsToHz, 13824, 8.176 * std::pow(2.0, 13824.0 / 1200.0), 0.05 },
    { "absolute cents -1200", cXConveter::absoluteCentsToHz, -1200, 4.088, 1e-5 },
};
} // namespace

TEST(cXConveter, ConversionsFollowTheirFormulas)
{
    // Streaming c.what names the failing row in the report.
    for (const Case& c : kCases)
        EXPECT_NEAR(c.convert(c.input), c.expected, c.tolerance) << c.what;
}

TEST(cXConveter, PanGainsAreASineCosinePairWithExactEnds)
{
    struct PanCase
    {
        int32_t pan;
        double left;
        double right;
        double tolerance;
    };
    // -500 and 500 are the exact ends, and inputs beyond them must clamp there; at -499 the
    // fraction is (−499 + 500) / 1000 = 0.001, so right = sin(0.001 · π/2) ≈ 0.0015708.
    const PanCase cases[] = {
        { INT_MIN, 1.0, 0.0, 0.0 },  { -500, 1.0, 0.0, 0.0 },
        { -499, 0.9999987, 0.0015708, 1e-6 },
        { 0, 0.70710678, 0.70710678, 1e-6 },
        { 250, std::sin(0.25 * 1.5707963267948966), std::sin(0.75 * 1.5707963267948966), 1e-6 },
        { 499, 0.0015708, 0.9999987, 1e-6 },
        { 500, 0.0, 1.0, 0.0 },      { INT_MAX, 0.0, 1.0, 0.0 },
    };
    for (const PanCase& c : cases)
    {
        const float l = cXConveter::panToLeftGain(c.pan);
        const float r = cXConveter::panToRightGain(c.pan);
        EXPECT_NEAR(l, c.left, c.tolerance) << c.pan;
        EXPECT_NEAR(r, c.right, c.tolerance) << c.pan;
        // Holds for every row, clamped ones included.
        EXPECT_NEAR(l * l + r * r, 1.0, 1e-5) << c.pan;
    }
}

TEST(cXConveter, TypeNamesFallBackToUndefined)
{
    EXPECT_STREQ(cXConveter::getSoundComponentTypeName(0), "Standard");
    EXPECT_STREQ(cXConveter::getSoundComponentTypeName(13), "No Sound");
    EXPECT_STREQ(cXConveter::getSoundComponentTypeName(34), "Synth Bass On Noise");
    // 35 is the first index past the table.
    EXPECT_STREQ(cXConveter::getSoundComponentTypeName(35), "Undefined");
    // UINT_MAX checks that the bound test cannot wrap.
    EXPECT_STREQ(cXConveter::getSoundComponentTypeName(UINT_MAX), "Undefined");
    EXPECT_STREQ(cXConveter::getPresetPluginTypeName(2), "Elettric Piano");
    EXPECT_STREQ(cXConveter::getPresetPluginTypeName(18), "Test");
    EXPECT_STREQ(cXConveter::getPresetPluginTypeName(19), "Undefined");
}
