/*
 * Checks the generator table, amount clamping and the modulator-destination map, then the list
 * that stores one amount per generator id. Any id outside the table falls back to row 0, "Undef
 * Generator", whose default, minimum and maximum are all 0. A list reads absent ids as table
 * defaults, but findGenerator reports them as missing. overrideWith replaces amounts per id and
 * addFrom sums them with saturation. A voice is built as instrument global, then instrument zone,
 * then the merged preset pair added on top.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "bank/model/cXGeneratorInfo.h"
#include "bank/model/cXGeneratorList.h"
#include "core/runtime/cLog.h"

namespace
{
constexpr int32_t kAttack = 17;
constexpr int32_t kCoarseTune = 11;
constexpr int32_t kAttenuation = 10;
constexpr int32_t kCutoff = 14;

// Later entries with a repeated id replace earlier ones, as setGenerator does.
cXGeneratorList listOf(std::initializer_list<cXGenerator> generators)
{
    cXGeneratorList list;
    for (const cXGenerator& g : generators)
        list.setGenerator(g);
    return list;
}
} // namespace

TEST(cXGeneratorInfo, TableRowsAndFallbackRow)
{
    struct Row
    {
        int32_t id;
        int32_t expectedRow;
        int32_t defaultAmount;
        int32_t minimum;
        int32_t maximum;
        const char* name;
    };
    // Ids 62, -5 and INT_MIN all land on row 0 and report id 0, not the id that was asked for.
    const Row rows[] = {
        { 0, 0, 0, 0, 0, "Undef Generator" },
        { 1, 1, 0, 0, 2147483647, "Start Address Offset" },
        { 14, 14, 13824, 1500, 13824, "Filter Cufoff" },
        { 17, 17, -11950, -32768, 10000, "Amp Envelope Attack Time" },
        { 56, 56, 1000, 0, 1000, "Mod Envelope Release Attenuation" },
        { 61, 61, 0, 0, 30, "Preset Plugin Sub" },
        { 62, 0, 0, 0, 0, "Undef Generator" },
        { -5, 0, 0, 0, 0, "Undef Generator" },
        { INT_MIN, 0, 0, 0, 0, "Undef Generator" },
    };
    for (const Row& r : rows)
    {
        const cXGeneratorInfo& info = cXGeneratorInfo::getInfo(r.id);
        EXPECT_EQ(info.m_id, r.expectedRow) << r.id;
        EXPECT_EQ(info.m_default, r.defaultAmount) << r.id;
        EXPECT_EQ(info.m_minimum, r.minimum) << r.id;
        EXPECT_EQ(info.m_maximum, r.maximum) << r.id;
        EXPECT_STREQ(info.m_name, r.name) << r.id;
    }
    // Every real row sits at its own index, with its default inside its own minimum and maximum.
    for (int32_t id = 0; id < cXGeneratorInfo::kGeneratorCount; ++id)
    {
        const cXGeneratorInfo& info = cXGeneratorInfo::getInfo(id);
        EXPECT_EQ(info.m_id, id);
        EXPECT_LE(info.m_minimum, info.m_default) << id;
        EXPECT_LE(info.m_default, info.m_maximum) << id;
    }
}

TEST(cXGeneratorInfo, ClampAmountKeepsAmountsInTheirRange)
{
    // Attenuation spans 0..1440, so 2880 becomes 1440 and -3 becomes 0. The input is 64-bit, so
    // INT32_MAX + 5 reaches the attack maximum of 10000 without wrapping, and unknown id 99 clamps
    // to the fallback row's 0.
    EXPECT_EQ(cXGeneratorInfo::clampAmount(kAttenuation, 2880), 1440);
    EXPECT_EQ(cXGeneratorInfo::clampAmount(kAttenuation, -3), 0);
    EXPECT_EQ(cXGeneratorInfo::clampAmount(kAttenuation, 480), 480);
    EXPECT_EQ(cXGeneratorInfo::clampAmount(kCutoff, 100), 1500);
    EXPECT_EQ(cXGeneratorInfo::clampAmount(kAttack, int64_t(INT32_MAX) + 5), 10000);
    EXPECT_EQ(cXGeneratorInfo::clampAmount(99, 12345), 0);
}

TEST(cXGeneratorInfo, ModulatorDestinationMap)
{
    // Each pair is an index and its expected generator id. 0 means no destination, both for gaps
    // inside the map such as 14 and 53..63 and for indices past 74 or below 0.
    const std::pair<int32_t, int32_t> cases[] = {
        { 0, 1 },  { 4, 1 },   { 8, 14 },  { 12, 2 },  { 14, 0 },  { 17, 23 }, { 33, 16 },
        { 48, 10 }, { 51, 11 }, { 52, 12 }, { 53, 0 }, { 63, 0 },  { 64, 52 }, { 69, 56 },
        { 74, 61 }, { 75, 0 },  { -1, 0 },  { INT_MAX, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cXGeneratorInfo::getModulatorDestination(c.first), c.second) << c.first;
}

TEST(cXGeneratorList, MissingGeneratorsReadAsTableDefaults)
{
    cXGeneratorList list;
    // An absent id reads as its table default with the asked id kept, so 62 comes back as id 62
    // with amount 0, not as row 0.
    EXPECT_EQ(list.getGenerator(kAttack).m_amount, -11950);
    EXPECT_EQ(list.getGenerator(kAttack).m_id, kAttack);
    EXPECT_EQ(list.getGenerator(62).m_id, 62);
    EXPECT_EQ(list.getGenerator(62).m_amount, 0);
    EXPECT_EQ(list.getGenerator(-1).m_amount, 0);
    EXPECT_EQ(list.findGenerator(kAttack), nullptr);

    list.setGenerator(cXGenerator(kAttack, 100));
    // The second set replaces the amount instead of adding a second entry.
    list.setGenerator(cXGenerator(kAttack, 200));
    ASSERT_NE(list.findGenerator(kAttack), nullptr);
    EXPECT_EQ(list.getGenerator(kAttack).m_amount, 200);
    EXPECT_EQ(list.size(), 1u);
}

TEST(cXGeneratorList, InstrumentLevelOverridesAndPresetLevelAdds)
{
    struct Case
    {
        const char* what;
        cXGeneratorList instrumentGlobal;
        cXGeneratorList instrumentZone;
        cXGeneratorList presetGlobal;
        cXGeneratorList presetZone;
        int32_t id;
        int32_t expected;
    };
    // Worked sums: an absent attack reads -11950, so adding 100 gives -11850. Preset zone 5
    // replaces preset global 40 and adds to instrument 10 for 15. INT32_MAX + 5 and INT32_MIN - 5
    // saturate instead of wrapping.
    const Case cases[] = {
        { "preset offset onto absent id starts at default", {}, {}, {}, listOf({ { kAttack, 100 } }), kAttack, -11850 },
        { "preset offset onto instrument value", {}, listOf({ { kAttack, 200 } }), {}, listOf({ { kAttack, 100 } }), kAttack, 300 },
        { "coarse tunes add", {}, listOf({ { kCoarseTune, 3 } }), {}, listOf({ { kCoarseTune, 2 } }), kCoarseTune, 5 },
        { "instrument zone beats instrument global", listOf({ { kAttenuation, 50 } }), listOf({ { kAttenuation, 80 } }), {}, {}, kAttenuation, 80 },
        { "instrument global kept when zone lacks id", listOf({ { kAttenuation, 50 } }), listOf({ { kCoarseTune, 1 } }), {}, {}, kAttenuation, 50 },
        { "preset zone beats preset global", {}, listOf({ { kAttenuation, 10 } }), listOf({ { kAttenuation, 40 } }), listOf({ { kAttenuation, 5 } }), kAttenuation, 15 },
        { "preset global applies when zone lacks id", {}, listOf({ { kAttenuation, 10 } }), listOf({ { kAttenuation, 40 } }), {}, kAttenuation, 50 },
        { "sum saturates high", {}, listOf({ { 1, INT32_MAX } }), {}, listOf({ { 1, 5 } }), 1, INT32_MAX },
        { "sum saturates low", {}, listOf({ { 23, INT32_MIN } }), {}, listOf({ { 23, -5 } }), 23, INT32_MIN },
    };
    for (const Case& c : cases)
    {
        cXGeneratorList voice;
        // The global list goes first, so the zone's amount wins where both set an id and the
        // global's stays elsewhere. The preset pair is merged the same way and only then added.
        voice.overrideWith(c.instrumentGlobal);
        voice.overrideWith(c.instrumentZone);
        cXGeneratorList preset;
        preset.overrideWith(c.presetGlobal);
        preset.overrideWith(c.presetZone);
        voice.addFrom(preset);
        EXPECT_EQ(voice.getGenerator(c.id).m_amount, c.expected) << c.what;
    }
}

TEST(cXGeneratorList, OverrideKeepsOwnIdsAndIteratesInIdOrder)
{
    // Ids are inserted out of order so iteration has to sort them; 12 takes the override's 9 and
    // 40 is added.
    cXGeneratorList list = listOf({ { 30, 1 }, { 5, 2 }, { 12, 3 } });
    list.overrideWith(listOf({ { 12, 9 }, { 40, 4 } }));
    const std::pair<int32_t, int32_t> expected[] = { { 5, 2 }, { 12, 9 }, { 30, 1 }, { 40, 4 } };
    ASSERT_EQ(list.size(), 4u);
    std::size_t i = 0;
    for (const cXGenerator& g : list)
    {
        EXPECT_EQ(g.m_id, expected[i].first);
        EXPECT_EQ(g.m_amount, expected[i].second);
        ++i;
    }

    // Overriding with itself changes nothing, while adding itself doubles each amount, so 12 goes
    // from 9 to 18.
    list.overrideWith(list);
    list.addFrom(list);
    EXPECT_EQ(list.getGenerator(12).m_amount, 18);
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(cXGeneratorList, DumpNamesUnknownIdsUndefGenerator)
{
    cLog& log = cLog::getInstance();
    // Level 1 is on only while stderr is captured, so the dump reaches stderr here without leaving
    // later tests logging.
    log.setLevel(1, true);
    testing::internal::CaptureStderr();
    listOf({ { 99, 7 }, { kAttack, -100 } }).dump();
    const std::string out = testing::internal::GetCapturedStderr();
    log.setLevel(1, false);
    EXPECT_NE(out.find("Found Generators:"), std::string::npos);
    EXPECT_NE(out.find(" Found Generator [id=17] \"Amp Envelope Attack Time\" = -100"), std::string::npos) << out;
    EXPECT_NE(out.find(" Found Generator [id=99] \"Undef Generator\" = 7"), std::string::npos) << out;
}
