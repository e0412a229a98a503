/*
 * Checks the reverb macro table, the effect catalogue and the value text routines that turn a
 * parameter value into display text and back under a numeric format code. Each test walks a table
 * of cases and compares the fields one by one, with SCOPED_TRACE or streamed context naming the
 * failing entry. The first three tests pin each piece alone. The last test ties the catalogue to
 * formatParameterValue and parseValue, so changing a catalogue range or format, or either
 * conversion, shows up there.
 */
#include <gtest/gtest.h>

#include "plugin/cEfxTable.h"
#include "plugin/cReverbMacro.h"

namespace
{
TEST(cReverbMacroTest, IndexesClampAndValuesMatchTheirNames)
{
    struct Case
    {
        int index;
        const char* name;
        int level, damping, size, width, predelay;
    };
    // Out-of-range indexes are clamped rather than refused. -5 gives the same macro as 0, Hall,
    // and 30 gives the same as the last checked index, 23, AmpSpring.
    const Case cases[] = {
        { -5, "Hall", 30, 110, 68, 127, 10 },         { 0, "Hall", 30, 110, 68, 127, 10 },
        { 7, "Cave", 30, 127, 122, 127, 127 },        { 14, "Studio Booth", 50, 60, 0, 127, 10 },
        { 20, "Plate", 40, 0, 4, 80, 60 },            { 23, "AmpSpring", 30, 10, 75, 80, 40 },
        { 30, "AmpSpring", 30, 10, 75, 80, 40 },
    };
    for (const auto& c : cases)
    {
        const auto& m = cReverbMacro::getName(c.index);
        SCOPED_TRACE(c.index);
        EXPECT_STREQ(m.name, c.name);
        EXPECT_EQ(m.level, c.level);
        EXPECT_EQ(m.damping, c.damping);
        EXPECT_EQ(m.size, c.size);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.predelay, c.predelay);
    }
    // Every macro's five values must stay within 0..127, whatever the index.
    for (int i = 0; i < cReverbMacro::kCount; ++i)
    {
        const auto& m = cReverbMacro::getName(i);
        for (int v : { m.level, m.damping, m.size, m.width, m.predelay })
            EXPECT_TRUE(v >= 0 && v <= 127) << m.name;
    }
}

TEST(cEfxTableTest, CatalogueIsConsistent)
{
    // Even index -1 yields a named entry, Thru. Entry 0 carries no parameters at all.
    EXPECT_STREQ(cEfxTable::getEntry(-1).name, "Thru");
    EXPECT_EQ(cEfxTable::getEntry(0).paramCount, 0);
    EXPECT_STREQ(cEfxTable::getEntry(20).name, "Compressor");

    int total = 0;
    for (int t = 0; t < cEfxTable::kTypeCount; ++t)
    {
        const auto& e = cEfxTable::getEntry(t);
        SCOPED_TRACE(e.name);
        total += e.paramCount;
        // ASSERT ends the test here so the inner loop never indexes params beyond kMaxParams.
        ASSERT_LE(e.paramCount, cEfxTable::kMaxParams);
        // Each panel or expression slot is either -1 for unused or the index of a parameter that
        // exists in the same type.
        for (int panel : { e.panelParam1, e.panelParam2, e.expressionParam })
            EXPECT_TRUE(panel == -1 || (panel >= 0 && panel < e.paramCount));
        for (int k = 0; k < e.paramCount; ++k)
        {
            const auto& p = e.params[k];
            EXPECT_LE(p.minimum, p.defaultValue) << p.name;
            EXPECT_GE(p.maximum, p.defaultValue) << p.name;
            // Catalogue formats stay within 0..23, although formatValue is also tested with 24 and
            // -1 below.
            EXPECT_TRUE(p.format >= 0 && p.format <= 23) << p.name;
        }
    }
    // The sum of paramCount over every type. Adding or removing a parameter in any type must
    // change this number too.
    EXPECT_EQ(total, 97);

    struct Case
    {
        int type, k;
        const char* name;
        int minimum, maximum, def, format;
    };
    // Negative minimums are real values, not markers. Mid2 Freq starts at -2 and Env Threshold at
    // -40, and both still satisfy minimum <= default <= maximum.
    const Case cases[] = {
        { 1, 0, "Speed", 2, 250, 41, 3 },          { 2, 7, "Mid2 Freq", -2, 20, 16, 5 },
        { 10, 8, "Dry", 0, 100, 100, 2 },          { 11, 3, "Vibrato Type", 0, 5, 5, 14 },
        { 15, 10, "Env Threshold", -40, 0, -22, 7 }, { 15, 12, "Env Release", 0, 1000, 710, 11 },
        { 16, 1, "Slope", 0, 1, 1, 21 },           { 17, 2, "Knee Width", 0, 10, 0, 22 },
    };
    for (const auto& c : cases)
    {
        const auto& p = cEfxTable::getEntry(c.type).params[c.k];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(p.name, c.name);
        EXPECT_EQ(p.minimum, c.minimum);
        EXPECT_EQ(p.maximum, c.maximum);
        EXPECT_EQ(p.defaultValue, c.def);
        EXPECT_EQ(p.format, c.format);
    }
    EXPECT_EQ(cEfxTable::getEntry(15).expressionParam, 1);
    EXPECT_EQ(cEfxTable::getEntry(16).expressionParam, 0);
    EXPECT_EQ(cEfxTable::getEntry(10).panelParam1, 3);
    EXPECT_EQ(cEfxTable::getEntry(10).panelParam2, 7);
}

TEST(cReverbMacroTest, FormatsValues)
{
    struct Case
    {
        int format, value;
        const char* text;
    };
    // Traced examples: format 3 divides by 20 (41 gives 2.05 Hz, 2 gives 0.10 Hz), format 10
    // doubles (-48 gives -96%), format 12 multiplies by 10 degrees. Format 7 puts a space before 0
    // and a plus before positive values. Formats 4, 8 and 23 print "-" outside their steps. The
    // last pair shows that 2147483647 times 10 prints as 21474836470, so the product is not
    // wrapped to 32 bits.
    const Case cases[] = {
        { 0, -7, "-7" },         { 1, 0, "Off" },          { 1, 5, "On" },            { 2, 33, "33%" },
        { 3, 41, "2.05 Hz" },    { 3, 2, "0.10 Hz" },      { 4, -2, "40 Hz" },        { 4, 7, "400 Hz" },
        { 4, 8, "-" },           { 4, -3, "-" },           { 5, 16, "1 kHz" },        { 6, 3, "2 kHz" },
        { 7, 0, " 0 dB" },       { 7, 3, "+3 dB" },        { 7, -12, "-12 dB" },      { 8, 6, "12.0" },
        { 8, 7, "-" },           { 9, 50, "50 Hz" },       { 10, 33, "66%" },         { 10, -48, "-96%" },
        { 11, 500, "500 ms" },   { 12, 9, "90 deg" },      { 13, 0, "Slow" },         { 13, 1, "Fast" },
        { 14, 5, "C3" },         { 15, 9, "900 Hz" },      { 15, 10, "1.0 kHz" },     { 17, 25, "2.5 kHz" },
        { 16, 2, "ENVELOPE" },   { 18, 3, "PEAK" },        { 19, 33, "3.3" },         { 20, 1, "quadratic" },
        { 21, 0, "12 dB/Octave" }, { 22, 7, "0.7" },       { 23, 16, "INF:1" },       { 23, 17, "-" },
        { 24, 12, "12" },        { -1, 3, "3" },
        // Values far outside any range still give a bounded text.
        { 12, 2147483647, "21474836470 deg" }, { 4, 2147483647, "-" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cReverbMacro::formatValue(c.value, c.format), juce::String(c.text))
            << "format " << c.format << " value " << c.value;
}

TEST(cReverbMacroTest, ParsesTexts)
{
    struct Case
    {
        int format;
        const char* text;
        int value;
    };
    // Parsing skips leading spaces and ignores trailing text, so "  -12abc" gives -12. Text
    // without a number gives 0, and "99999999999" saturates at 2147483647. Inexact input goes to
    // the nearest step: format 3 "2.05" gives 41 (2.05 times 20), format 12 "94" gives 9 and "95"
    // gives 10, and format 4 "45" gives -1. Format 23 reads "3:1" and "2.5" alike as 6, and "INF"
    // or any larger ratio as 16.
    const Case cases[] = {
        { 0, "  -12abc", -12 },   { 0, "abc", 0 },          { 0, "99999999999", 2147483647 },
        { 1, "on", 1 },           { 1, "ON", 1 },           { 1, "yes", 0 },          { 1, "Off", 0 },
        { 3, "2.05 Hz", 41 },     { 3, "2.05", 41 },        { 3, "inf", 2147483647 }, { 3, "nan", 0 },
        { 4, "45", -1 },          { 4, "1k", 8 },           { 4, "40 Hz", -2 },       { 4, "", -2 },
        { 5, "1.2 kHz", 17 },     { 5, "4 kHz", 20 },       { 6, "10k", 8 },          { 7, "+3 dB", 3 },
        { 8, "0.6", 1 },          { 8, "13", 7 },           { 10, "-96%", -48 },      { 10, "33", 16 },
        { 12, "94", 9 },          { 12, "95", 10 },         { 13, "fast", 1 },        { 14, "c2", 3 },
        { 14, "V9", 0 },          { 15, "2.5 kHz", 25 },    { 15, "900 Hz", 9 },      { 16, "manual", 1 },
        { 18, "band pass", 2 },   { 19, "3.3", 33 },        { 20, "Quadratic", 1 },   { 21, "24 dB/octave", 1 },
        { 22, "0.7", 7 },         { 23, "3:1", 6 },         { 23, "2.5", 6 },         { 23, "INF", 16 },
        { 23, "1e9", 16 },        { 24, "12", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cReverbMacro::parseValue(c.text, c.format), c.value) << "format " << c.format << " text " << c.text;

    // A k before the unit multiplies by 1000, so "1.5 kHz" gives 1500 while "250 Hz" stays 250.
    EXPECT_EQ(cReverbMacro::parseNumber("1.5 kHz"), 1500);
    EXPECT_EQ(cReverbMacro::parseNumber("250 Hz"), 250);
}

// Every value of every catalogue parameter must survive its own text: a host that shows a value
// and reads it back must not move the parameter.
TEST(cReverbMacroTest, EveryCatalogueValueRoundTripsThroughItsText)
{
    // Every integer from minimum to maximum inclusive is formatted and parsed back. Env Release
    // alone contributes 1001 values.
    for (int t = 0; t < cEfxTable::kTypeCount; ++t)
    {
        const auto& e = cEfxTable::getEntry(t);
        for (int k = 0; k < e.paramCount; ++k)
        {
            const auto& p = e.params[k];
            for (int v = p.minimum; v <= p.maximum; ++v)
            {
                // Formatting is given the whole parameter, but parsing only its format, so any
                // text that formatParameterValue adds must still parse to the same value.
                const auto text = cReverbMacro::formatParameterValue(p, v);
                EXPECT_EQ(cReverbMacro::parseValue(text, p.format), v)
                    << e.name << ":" << p.name << " value " << v << " text " << text;
            }
        }
    }
}
}
