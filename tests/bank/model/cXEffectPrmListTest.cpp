#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "bank/model/cXControlList.h"
#include "bank/model/cXEffect.h"
#include "bank/model/cXEffectPrmList.h"
#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
using Entries = std::vector<std::pair<int32_t, int32_t>>;

Entries entriesOf(const std::vector<cXEffectPrm>& parameters)
{
    Entries out;
    for (const cXEffectPrm& p : parameters)
        out.emplace_back(p.m_id, p.m_value);
    return out;
}

// What a group of the given type holds after selection: the catalogue's defaults.
Entries catalogueDefaults(int32_t blockStart, unsigned type)
{
    Entries out;
    for (int i = 0; i < cEfxType::getPrmCount(type); ++i)
        if (const cEfxPrm* d = cEfxType::getPrm(type, i))
            out.emplace_back(blockStart + d->m_id, d->m_default);
    return out;
}

constexpr unsigned kDelay = 8;  // Delay L, Delay R, Feedback, Wet, Dry
constexpr unsigned kWah = 15;   // the largest table, 13 parameters
} // namespace

TEST(cXEffectPrmList, ResetGivesThreeSwitchedOnEmptyGroups)
{
    cXEffectPrmList list;
    list.setParameter(150, 3);
    list.reset();
    const Entries expected = { { 0, 0 },   { 1, 1 },   { 2, 127 }, { 3, 0 },   { 200, 0 }, { 201, 1 },
                               { 202, 127 }, { 203, 0 }, { 400, 0 }, { 401, 1 }, { 402, 127 }, { 403, 0 } };
    EXPECT_EQ(entriesOf(list.getAllParameters()), expected);
}

TEST(cXEffectPrmList, SelectingATypeLoadsExactlyItsCatalogueDefaults)
{
    for (unsigned type = 0; type <= cEfxType::kTypeCount; ++type)
    {
        for (int32_t group = 0; group < 3; ++group)
        {
            const int32_t base = group * 200;
            cXEffectPrmList list;
            list.setParameter(base + 100 + 15, 99);  // stale parameter of the old type
            list.setParameter(base + 120, 1);         // outside the block: kept
            list.setParameter(base, static_cast<int32_t>(type));

            Entries expected = catalogueDefaults(base + 100, type);
            EXPECT_EQ(entriesOf(list.getParameters(base + 100, base + 115)), expected) << "type " << type;
            EXPECT_EQ(list.getParameter(base).m_value, static_cast<int32_t>(type));
            EXPECT_EQ(list.getParameter(base + 120).m_value, 1);
        }
    }
    // A spot check of one table, so an empty catalogue cannot pass the loop above.
    cXEffectPrmList list;
    list.setParameter(200, kDelay);
    EXPECT_EQ(entriesOf(list.getParameters(300, 315)), (Entries{ { 300, 500 }, { 301, 500 }, { 302, 12 }, { 303, 50 }, { 304, 100 } }));
}

TEST(cXEffectPrmList, UnknownTypesLoadNothing)
{
    for (int32_t type : { 0, 23, 1000, -1, INT_MIN })
    {
        cXEffectPrmList list;
        list.setParameter(0, static_cast<int32_t>(kWah));
        list.setParameter(0, type);
        EXPECT_TRUE(list.getParameters(100, 115).empty()) << type;
        EXPECT_EQ(list.getParameter(0).m_value, type);
    }
}

TEST(cXEffectPrmList, GroupParametersAreClampedToTheSelectedType)
{
    struct Case
    {
        int32_t id;
        int32_t value;
        int32_t stored;
    };
    // Group B runs the delay: Delay L 0..1000, Feedback -48..48; slot 5 has no descriptor.
    const Case cases[] = {
        { 300, 1200, 1000 }, { 300, -1, 0 }, { 300, 250, 250 },
        { 302, -100, -48 },  { 302, INT_MAX, 48 },
        { 305, 4000, 4000 },   // no parameter 5 in this type: stored as given
        { 100, 9999, 9999 },   // group A has no type: nothing to clamp against
        { 1, 55, 55 },         // common ids are left to the effect module
    };
    for (const Case& c : cases)
    {
        cXEffectPrmList list;
        list.reset();
        list.setParameter(200, kDelay);
        list.setParameter(c.id, c.value);
        EXPECT_EQ(list.getParameter(c.id).m_value, c.stored) << c.id << " = " << c.value;
    }
}

TEST(cXEffectPrmList, MergeLetsExplicitParametersWinOverSelectedDefaults)
{
    // As a bank preset is built: selectors first, then the zone's parameter list over them.
    cXEffectPrmList selectors;
    selectors.reset();
    selectors.setParameter(400, kWah);
    cXEffectPrmList parameters;
    parameters.setParameter(500, 2);
    parameters.setParameter(501, 9);
    parameters.setParameter(0, kDelay);
    parameters.setParameter(101, 77);
    selectors.mergeFrom(parameters);

    EXPECT_EQ(selectors.getParameter(500).m_value, 2);
    EXPECT_EQ(selectors.getParameter(501).m_value, 9);
    EXPECT_EQ(selectors.getParameter(512).m_value, cEfxType::getPrm(kWah, 12)->m_default);
    EXPECT_EQ(selectors.getParameter(0).m_value, static_cast<int32_t>(kDelay));
    EXPECT_EQ(selectors.getParameter(101).m_value, 77);
    EXPECT_EQ(selectors.getParameter(100).m_value, 500);

    // Plain parameter ids change only themselves.
    cXEffectPrmList copy;
    copy.copyFrom(selectors);
    copy.setParameter(100, 5);
    copy.setParameter(1, 0);
    Entries before = entriesOf(selectors.getAllParameters());
    Entries after = entriesOf(copy.getAllParameters());
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        if (before[i].first != 100 && before[i].first != 1)
        {
            EXPECT_EQ(before[i], after[i]);
        }
    }
    EXPECT_EQ(copy.getParameter(100).m_value, 5);
    EXPECT_EQ(copy.getParameter(1).m_value, 0);
}

TEST(cXEffectPrmList, LookupsAndRanges)
{
    cXEffectPrmList list;
    EXPECT_EQ(list.getParameter(42).m_id, 42);
    EXPECT_EQ(list.getParameter(42).m_value, 0);
    EXPECT_EQ(list.findParameter(42), nullptr);
    EXPECT_TRUE(list.getAllParameters().empty());

    for (int32_t id : { 316, 200, 315, 300 })
        list.setParameter(id, id);
    EXPECT_EQ(entriesOf(list.getParameters(300, 315)), (Entries{ { 300, 300 }, { 315, 315 } }));
    EXPECT_TRUE(list.getParameters(315, 300).empty());
    std::vector<cXEffectPrm> reused(10);
    list.getParameters(200, 200, reused);
    EXPECT_EQ(entriesOf(reused), (Entries{ { 200, 200 } }));

    cXEffect effect;
    effect.m_prmList = list;
    cXEffect copied(effect);
    EXPECT_EQ(entriesOf(copied.m_prmList.getAllParameters()), entriesOf(list.getAllParameters()));
}

// An instrument's list is reserved when it is built and filled from its preset when it connects,
// on the audio thread: the copy must land in pages the reserve already wrote, not fault them in.
TEST(cXEffectPrmList, AReservedListTakesACopyWithoutFaultingInAPage)
{
    constexpr int kCount = 1 << 16; // far past the allocator's mapping threshold: fresh pages
    cXEffectPrmList preset;
    for (int id = 0; id < kCount; ++id)
        preset.setParameter(1000 + id, id);
    cXEffectPrmList instrument;
    instrument.reserve(kCount);

    const auto faults = [] {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    const long before = faults();
    instrument = preset;
    EXPECT_EQ(0, faults() - before);
    ASSERT_EQ(static_cast<std::size_t>(kCount), instrument.size());
    EXPECT_EQ(kCount - 1, instrument.getAll().back().m_value);
}

TEST(cXControlList, SlotsOutsideZeroToFiveAreIgnored)
{
    cXControlList controls;
    controls.setControl(0, 1);
    controls.setControl(5, 29);
    controls.setControl(6, 3);
    controls.setControl(-1, 3);
    EXPECT_EQ(controls.getControl(0), 1);
    EXPECT_EQ(controls.getControl(5), 29);
    EXPECT_EQ(controls.getControl(6), 0);
    EXPECT_EQ(controls.getControl(-1), 0);
    EXPECT_EQ(controls.getControl(INT_MIN), 0);
    for (int32_t slot = 1; slot < 5; ++slot)
        EXPECT_EQ(controls.getControl(slot), 0);

    controls.setControl(2, 31);
    controls.setControl(3, -4);
    cLog& log = cLog::getInstance();
    log.setLevel(1, true);
    testing::internal::CaptureStderr();
    controls.dump();
    const std::string out = testing::internal::GetCapturedStderr();
    log.setLevel(1, false);
    for (const char* line : { "Control 0: 1 (Hammer Noise)", "Control 1: 0 (None)", "Control 2: 31 (Error None)",
                              "Control 3: -4 (Error None)", "Control 5: 29 (Mic)" })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    controls.clear();
    EXPECT_EQ(controls.getControl(5), 0);
}
