/*
 * Tests cUtf8's strict UTF-8 check and its conversions into juce::String. isStrict and toString
 * must agree on every case, fromUtf16 decodes both byte orders from one table, and fromExternal
 * takes C strings with an optional length bound. Rejected input must leave the output string empty
 * rather than partly filled.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin/cUtf8.h"

// Every boundary of the strict form: the shortest encodings at each length, the last code points
// before and after the surrogates, U+10FFFF and what lies beyond, cut-off sequences.
TEST(cUtf8, AcceptsOnlyTheShortestFormOfACharacter)
{
    struct Case
    {
        std::string bytes;
        bool strict;
    };
    // The last case fails because its second byte, 0x28, is not a continuation byte.
    const Case cases[] = {
        { "plain ASCII", true },
        { std::string("a\0b", 3), true },
        { "\x7f", true },
        { "\xc2\x80", true },
        { "\xdf\xbf", true },
        { "\xe0\xa0\x80", true },
        { "\xed\x9f\xbf", true },     // U+D7FF
        { "\xee\x80\x80", true },     // U+E000
        { "\xef\xbf\xbf", true },
        { "\xf0\x90\x80\x80", true },
        { "\xf4\x8f\xbf\xbf", true }, // U+10FFFF
        { "\xc0\x80", false },        // overlong NUL
        { "\xc0\xbe", false },        // overlong '>'
        { "\xc1\xbf", false },
        { "\xe0\x80\xbc", false },
        { "\xe0\x9f\xbf", false },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xa0\x80", false },    // U+D800
        { "\xed\xbf\xbf", false },    // U+DFFF
        { "\xf4\x90\x80\x80", false }, // U+110000
        { "\xf5\x80\x80\x80", false },
        { "\xf8\x88\x80\x80\x80", false },
        { "\xff", false },
        { "\x80", false },
        { "\xc2", false },
        { "\xe2\x82", false },
        { "\xe2\x28\xa1", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(cUtf8::isStrict(c.bytes.data(), c.bytes.size()), c.strict) << testing::PrintToString(c.bytes);
        juce::String text;
        EXPECT_EQ(cUtf8::toString(c.bytes.data(), c.bytes.size(), text), c.strict);
        // An embedded zero is valid, but the text ends at it, so "a\0b" converts to "a".
        if (c.strict)
            EXPECT_EQ(text.toStdString(), c.bytes.substr(0, c.bytes.find('\0')));
        else
            EXPECT_TRUE(text.isEmpty());
    }
}

TEST(cUtf8, Utf16PairsDecodeAndLoneSurrogatesAreRefused)
{
    struct Case
    {
        std::string units; // little-endian
        const char* utf8;  // nullptr when refused
    };
    // Units are given little-endian, and the loop below builds the big-endian form by swapping
    // each byte pair, so both orders share one expectation.
    const Case cases[] = {
        { std::string("a\0\xe9\0", 4), "a\xc3\xa9" },
        { std::string("\x3d\xd8\x00\xde", 4), "\xf0\x9f\x98\x80" }, // U+1F600 as a pair
        { std::string("x\0\0\0y\0", 6), "x" },                      // up to U+0000
        { std::string("\x3d\xd8", 2), nullptr },                    // high half alone
        { std::string("\x00\xde", 2), nullptr },                    // low half alone
        { std::string("\x3d\xd8x\0", 4), nullptr },
        { std::string("a\0b", 3), nullptr },                        // odd byte count
    };
    for (const auto& c : cases)
    {
        std::string bigEndian = c.units;
        // Stopping at i + 1 < size leaves a lone trailing byte unswapped, so the odd-count case is
        // refused in both orders.
        for (size_t i = 0; i + 1 < bigEndian.size(); i += 2)
            std::swap(bigEndian[i], bigEndian[i + 1]);
        for (const bool big : { false, true })
        {
            const auto& units = big ? bigEndian : c.units;
            juce::String text;
            EXPECT_EQ(cUtf8::fromUtf16(units.data(), units.size(), big, text), c.utf8 != nullptr)
                << testing::PrintToString(c.units) << (big ? " big-endian" : "");
            EXPECT_EQ(text.toStdString(), c.utf8 != nullptr ? c.utf8 : "");
        }
    }
}

TEST(cUtf8, TextsFromOtherProgramsAreTakenOnlyWhenStrict)
{
    EXPECT_EQ(cUtf8::fromExternal("caf\xc3\xa9"), juce::String::fromUTF8("caf\xc3\xa9"));
    // A single overlong sequence anywhere rejects the whole string, giving an empty result rather
    // than the valid parts around it.
    EXPECT_EQ(cUtf8::fromExternal("sys\xc0\xbe" "capture_1"), "");
    EXPECT_EQ(cUtf8::fromExternal(nullptr), "");
    // The length bound counts bytes, so a bound of 1 cuts the two-byte character and leaves an
    // incomplete sequence that is refused.
    EXPECT_EQ(cUtf8::fromExternal("abcdef", 3), "abc");
    EXPECT_EQ(cUtf8::fromExternal("\xc3\xa9", 1), "") << "a character cut by the bound";
}
