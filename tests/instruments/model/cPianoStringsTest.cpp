/*
 * Checks cPianoStrings' static key tables: section and string count per key, damper lift per
 * section, and damper level and pedal thresholds per controller value.
 */
#include <gtest/gtest.h>

#include "instruments/model/cPianoStrings.h"

TEST(cPianoStrings, SectionsAndStringCountsAlongTheKeyboard)
{
    struct Case
    {
        int key, section, strings;
    };
    // Keys 21 to 108 fall in sections 0 to 5 with one to three strings; keys outside that range,
    // such as 20, 109 and -1, give section 6 and no strings.
    const Case cases[] = { { 20, 6, 0 }, { 21, 0, 1 }, { 28, 0, 1 }, { 29, 1, 2 }, { 33, 1, 2 }, { 34, 2, 3 },
                           { 40, 3, 3 }, { 65, 3, 3 }, { 66, 4, 3 }, { 91, 4, 3 }, { 92, 5, 3 }, { 108, 5, 3 },
                           { 109, 6, 0 }, { -1, 6, 0 } };
    for (const Case& c : cases)
    {
        EXPECT_EQ(cPianoStrings::getStringSection(c.key), c.section) << c.key;
        EXPECT_EQ(cPianoStrings::getStringCount(c.key), c.strings) << c.key;
    }
}

TEST(cPianoStrings, DampersLiftFromTheirSectionsThreshold)
{
    struct Case
    {
        int key, value;
        bool lifted;
    };
    // Each pair straddles a threshold. Dampers lift from 18 in section 0, 39 in section 1, 49 in
    // section 3 and 24 in section 4, always in section 5, and from 64 off the keyboard. These are
    // the values at which getDamperLevel steps up.
    const Case cases[] = {
        { 30, 38, false }, { 30, 39, true },  // section 1
        { 21, 17, false }, { 21, 18, true },  // section 0
        { 50, 48, false }, { 50, 49, true },  // section 3
        { 70, 23, false }, { 70, 24, true },  // section 4
        { 100, 0, true },  { 100, 127, true }, // section 5 has no threshold
        { 10, 63, false }, { 10, 64, true },  // off the keyboard
        { 120, 63, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cPianoStrings::isAboveDamperThreshold(c.key, c.value), c.lifted) << c.key << "/" << c.value;
}

TEST(cPianoStrings, DamperLevelsAndThresholds)
{
    const int values[] = { 0, 17, 18, 23, 24, 38, 39, 48, 49, 63, 64, 127 };
    const int levels[] = { 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5 };
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
        EXPECT_EQ(cPianoStrings::getDamperLevel(values[i]), levels[i]) << values[i];
    // Values outside 0..127 clamp to the lowest and the highest level.
    EXPECT_EQ(cPianoStrings::getDamperLevel(-5), 0);
    EXPECT_EQ(cPianoStrings::getDamperLevel(500), 5);

    EXPECT_EQ(cPianoStrings::getResonanceThreshold(), 18);
    EXPECT_EQ(cPianoStrings::getSustainThreshold(), 10);
    EXPECT_EQ(cPianoStrings::getPedalThreshold(), 10);
}
