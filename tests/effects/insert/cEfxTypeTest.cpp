/*
 * Checks the effect type tables through cEfxType's static lookups: parameter counts per type, null
 * descriptors for any type or index outside the tables, the fields and identity of every
 * descriptor, and the pass-through effect built for unknown types. It then exercises cEfxThru and
 * cEfxPrm on their own. The tests share no state; each reads the process-wide tables or builds its
 * own objects.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxPrm.h"
#include "effects/types/cEfxThru.h"
#include "effects/insert/cEfxType.h"

TEST(cEfxType, ParameterCountsPerType)
{
    // Type 0 has none; the bank reader fills effect groups from these counts.
    const int expected[cEfxType::kTypeCount] = { 0, 2, 10, 2, 6, 6, 4, 5, 5, 5, 9, 4,
                                                 2, 3, 7, 13, 7, 7, 11, 11, 2, 10, 4 };
    // The loop covers every listed type; each entry of expected is that type's parameter count.
    for (unsigned type = 0; type < cEfxType::kTypeCount; ++type)
        EXPECT_EQ(cEfxType::getPrmCount(type), expected[type]) << "type " << type;
    // A type past the table and the largest unsigned value both report zero parameters instead of
    // indexing beyond the table.
    EXPECT_EQ(cEfxType::getPrmCount(23), 0);
    EXPECT_EQ(cEfxType::getPrmCount(UINT32_MAX), 0);
}

TEST(cEfxType, DescriptorsAreNullOutsideTheTables)
{
    struct Case
    {
        unsigned type;
        int index;
    };
    // Each case is one past a type's last index (type 1 has 2, type 8 has 5, type 15 has 13, type
    // 22 has 4), a type with no parameters, a negative index, or a type outside the table.
    const Case cases[] = { { 0, 0 },  { 1, 2 },  { 1, -1 }, { 8, 5 },         { 15, 13 },
                           { 22, 4 }, { 23, 0 }, { 99, 0 }, { UINT32_MAX, 0 }, { 2, INT32_MIN } };
    for (const Case& c : cases)
        EXPECT_EQ(cEfxType::getPrm(c.type, c.index), nullptr) << c.type << ":" << c.index;
}

TEST(cEfxType, EveryDescriptorIsConsistentAndStable)
{
    // Starts at 1 because type 0 has no descriptors to check.
    for (unsigned type = 1; type < cEfxType::kTypeCount; ++type)
    {
        for (int i = 0; i < cEfxType::getPrmCount(type); ++i)
        {
            const cEfxPrm* prm = cEfxType::getPrm(type, i);
            ASSERT_NE(prm, nullptr) << type << ":" << i;
            EXPECT_EQ(prm->getId(), i);
            EXPECT_LE(prm->getMin(), prm->getDefault()) << type << ":" << i;
            EXPECT_LE(prm->getDefault(), prm->getMax()) << type << ":" << i;
            // A descriptor read from the table has never been set, so its value still equals its
            // default.
            EXPECT_EQ(prm->getValue(), prm->getDefault());
            EXPECT_EQ(prm->getExtra(), 0);
            EXPECT_GT(std::strlen(prm->getName()), 0u);
            // The same process-wide object on every request.
            EXPECT_EQ(cEfxType::getPrm(type, i), prm);
        }
    }
}

TEST(cEfxType, SelectedDescriptorsMatchTheirTypes)
{
    struct Case
    {
        unsigned type;
        int index;
        const char* name;
        int minimum, maximum, defaultValue;
    };
    const Case cases[] = {
        { 1, 0, "Speed", 2, 250, 41 },           { 2, 9, "Mid2 Q", 0, 6, 3 },
        { 3, 0, "Rate", 2, 250, 87 },            { 4, 2, "Feedback", -48, 48, 33 },
        { 5, 5, "Phase", 0, 18, 18 },            { 7, 4, "Pre-Delay", 0, 100, 0 },
        { 8, 4, "Dry", 0, 100, 100 },            { 9, 1, "Delay R", 0, 1000, 250 },
        { 10, 3, "Feedback", -48, 48, 10 },      { 11, 3, "Vibrato Type", 0, 5, 5 },
        { 15, 10, "Env Threshold", -40, 0, -22 }, { 15, 12, "Env Release Time", 0, 1000, 710 },
        { 17, 0, "Threshold", -40, 0, -12 },     { 19, 10, "Balance", 0, 100, 50 },
        { 21, 9, "Pedal Level", 0, 127, 0 },     { 22, 1, "Speed", 2, 250, 140 },
    };
    for (const Case& c : cases)
    {
        const cEfxPrm* prm = cEfxType::getPrm(c.type, c.index);
        ASSERT_NE(prm, nullptr);
        EXPECT_STREQ(prm->getName(), c.name) << c.type << ":" << c.index;
        EXPECT_EQ(prm->getMin(), c.minimum) << c.type << ":" << c.index;
        EXPECT_EQ(prm->getMax(), c.maximum) << c.type << ":" << c.index;
        EXPECT_EQ(prm->getDefault(), c.defaultValue) << c.type << ":" << c.index;
    }
}

TEST(cEfxType, UnknownTypesCreateThePassThrough)
{
    for (unsigned type : { 0u, 23u, UINT32_MAX })
    {
        std::unique_ptr<cEfx> efx(cEfxType::create(type));
        ASSERT_NE(efx, nullptr);
        // Type 0 and out-of-range types all fall back to the effect named THRU; the unique_ptr
        // deletes what create returned.
        EXPECT_EQ(efx->getName(), "THRU") << type;
    }
}

TEST(cEfxThru, PassesInputUnchangedWhateverItIsSent)
{
    cEfxThru thru;
    thru.init();
    // Ids from -1 to 3 include a negative one, so the effect must ignore ids it has no parameter
    // for.
    for (int id = -1; id < 4; ++id)
        thru.setPrm(id, 127);
    // Outputs start at 9.0 so any sample process leaves unwritten would fail the comparison.
    std::vector<float> inL(64), inR(64), outL(64, 9.0f), outR(64, 9.0f);
    for (int i = 0; i < 64; ++i)
    {
        inL[static_cast<size_t>(i)] = 0.01f * static_cast<float>(i);
        inR[static_cast<size_t>(i)] = -0.02f * static_cast<float>(i);
    }
    thru.process(inL.data(), inR.data(), outL.data(), outR.data(), 64);
    EXPECT_EQ(outL, inL);
    EXPECT_EQ(outR, inR);
    EXPECT_EQ(thru.getTailTime(), 0.0f);
    EXPECT_TRUE(thru.wantsInputFade());
}

TEST(cEfxPrm, InitSetsValueToDefaultAndCopyTakesEveryField)
{
    cEfxPrm prm;
    EXPECT_EQ(prm.getId(), 0);
    EXPECT_STREQ(prm.getName(), "");
    // By the getters checked below, the arguments set id 3, minimum -5, maximum 9 and default 4;
    // init also makes the value equal the default.
    prm.init(3, -5, 9, 4, "Depth", 0);
    EXPECT_EQ(prm.getValue(), 4);
    cEfxPrm other;
    other.copy(prm);
    EXPECT_EQ(other.getId(), 3);
    EXPECT_EQ(other.getMin(), -5);
    EXPECT_EQ(other.getMax(), 9);
    EXPECT_EQ(other.getDefault(), 4);
    EXPECT_STREQ(other.getName(), "Depth");
    EXPECT_EQ(other.getValue(), 4);
}
