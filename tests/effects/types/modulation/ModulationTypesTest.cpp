#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxPrm.h"
#include "effects/insert/cEfxType.h"
#include "support/EfxSlotRig.h"

// Every modulation type at every parameter extreme and at 44.1, 48 and 96 kHz: the output stays
// finite and bounded, dies away in silence without lingering in subnormal numbers, and nothing
// allocates once the effect is built.

// Every allocation and release in this program is counted. Kept out of line so the compiler
// pairs no inlined malloc with a free.
static std::atomic<long> g_heapCalls{ 0 };

__attribute__((noinline)) void* operator new(std::size_t size)
{
    ++g_heapCalls;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* p) noexcept
{
    if (p != nullptr)
        ++g_heapCalls;
    std::free(p);
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    if (p != nullptr)
        ++g_heapCalls;
    std::free(p);
}

namespace
{
const int kTypes[] = { 1, 3, 4, 5, 6, 12, 13, 18, 19, 20, 22 };

enum Setting
{
    kDefaults,
    kAllMin,
    kAllMax,
    kAlternate,       // even ids at their minimum, odd ids at their maximum
    kAlternateOther,  // the other way round
    kBelowRange,      // INT_MIN everywhere
    kAboveRange,      // INT_MAX everywhere
};

EfxSlotRig::Prms valuesOf(int type, Setting setting)
{
    EfxSlotRig::Prms prms;
    const unsigned t = static_cast<unsigned>(type);
    for (int i = 0; i < cEfxType::getPrmCount(t); ++i)
    {
        const cEfxPrm* prm = cEfxType::getPrm(t, i);
        int v = prm->getDefault();
        switch (setting)
        {
        case kDefaults: break;
        case kAllMin: v = prm->getMin(); break;
        case kAllMax: v = prm->getMax(); break;
        case kAlternate: v = i % 2 == 0 ? prm->getMin() : prm->getMax(); break;
        case kAlternateOther: v = i % 2 == 0 ? prm->getMax() : prm->getMin(); break;
        case kBelowRange: v = INT_MIN; break;
        case kAboveRange: v = INT_MAX; break;
        }
        prms.push_back({ i, v });
    }
    // The tremulant's switch is on for every setting but the minimum.
    if (type == 22 && setting != kAllMin && setting != kBelowRange)
        prms.push_back({ 0, 1 });
    return prms;
}

// Deterministic full-scale noise.
float noise(long n, int c)
{
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u + static_cast<uint32_t>(c) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

bool subnormal(float v)
{
    return std::fpclassify(v) == FP_SUBNORMAL;
}
}

TEST(ModulationTypes, EveryExtremeAtEveryRateStaysFiniteAndBounded)
{
    struct Change
    {
        Setting from, to;
    };
    const Change changes[] = { { kDefaults, kAllMax }, { kAllMin, kAllMax }, { kAllMax, kAllMin },
                               { kAlternate, kAlternateOther }, { kAlternateOther, kAlternate },
                               { kBelowRange, kAboveRange }, { kAboveRange, kBelowRange } };
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        for (int type : kTypes)
        {
            for (const Change& change : changes)
            {
                SCOPED_TRACE(testing::Message() << "type " << type << " at " << rate << ", setting "
                                                << change.from << " then " << change.to);
                EfxSlotRig rig(type, rate, valuesOf(type, change.from));
                const long third = static_cast<long>(0.2 * rate);
                rig.render(noise, third);
                // Every value moves at once while the effect plays.
                for (const auto& prm : valuesOf(type, change.to))
                    rig.setPrm(prm.first, prm.second);
                rig.render(noise, third);
                rig.render(EfxSlotRig::silence, static_cast<long>(0.5 * rate));

                double peak = 0.0;
                bool finite = true;
                for (const std::vector<float>* side : { &rig.left, &rig.right })
                {
                    for (float v : *side)
                    {
                        finite = finite && std::isfinite(v);
                        peak = std::max(peak, static_cast<double>(std::fabs(v)));
                    }
                }
                EXPECT_TRUE(finite);
                // Full-scale noise through the strongest feedback (two resonant units in series
                // peak near 15) rings well below this.
                EXPECT_LT(peak, 100.0);
            }
        }
    }
}

TEST(ModulationTypes, RingingDiesToTrueZeroWithoutSubnormals)
{
    struct Case
    {
        int type;
        EfxSlotRig::Prms prms;
    };
    // The strongest feedback around the shortest loops, so the ring falls fast into the range
    // where numbers turn subnormal.
    const Case cases[] = {
        { 4, { { 1, 0 }, { 2, 48 }, { 4, 0 } } },
        { 5, { { 1, 0 }, { 2, -48 }, { 4, 0 } } },
        { 18, { { 1, 0 }, { 2, 48 }, { 3, 0 }, { 6, 0 }, { 7, 48 }, { 8, 0 } } },
        { 19, { { 1, 0 }, { 2, 48 }, { 3, 0 }, { 6, 0 }, { 7, -48 }, { 8, 0 } } },
        { 6, { { 2, 48 } } },
        { 6, { { 2, -48 }, { 0, 250 } } },
        { 3, {} },
        { 22, { { 0, 1 }, { 3, 100 } } },
        { 1, {} },
        { 12, {} },
        { 13, {} },
        { 20, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " case " << (&c - cases));
        EfxSlotRig rig(c.type, 48000, c.prms);
        rig.render(noise, 24000);
        const size_t from = rig.left.size();
        rig.render(EfxSlotRig::silence, 5 * 48000);
        long subnormals = 0;
        for (const std::vector<float>* side : { &rig.left, &rig.right })
        {
            for (size_t i = from; i < side->size(); ++i)
                subnormals += subnormal((*side)[i]) ? 1 : 0;
            EXPECT_EQ(side->back(), 0.0f);
        }
        EXPECT_EQ(subnormals, 0);
    }
}

TEST(ModulationTypes, NothingAllocatesOnceBuilt)
{
    float inLeft[kEngineBlockSize], inRight[kEngineBlockSize];
    float outLeft[kEngineBlockSize], outRight[kEngineBlockSize];
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        inLeft[i] = noise(i, 0);
        inRight[i] = noise(i, 1);
    }
    for (int type : kTypes)
    {
        std::unique_ptr<cEfx> effect(cEfxType::create(static_cast<unsigned>(type)));
        effect->init();
        std::vector<EfxSlotRig::Prms> settings;
        for (Setting setting : { kDefaults, kAllMax, kAllMin, kAlternate, kAboveRange })
            settings.push_back(valuesOf(type, setting));
        const long before = g_heapCalls.load();
        for (const EfxSlotRig::Prms& values : settings)
        {
            for (const auto& prm : values)
                effect->setPrm(prm.first, prm.second);
            effect->setPrm(-1, 0);
            effect->setPrm(99, 0);
            effect->clear();
            for (int b = 0; b < 50; ++b)
                effect->process(inLeft, inRight, outLeft, outRight, kEngineBlockSize);
            effect->process(inLeft, inRight, outLeft, outRight, 0);
        }
        EXPECT_EQ(g_heapCalls.load(), before) << "type " << type;
    }
}

TEST(ModulationTypes, AcceptedChangesLogTheClampedValue)
{
    struct Case
    {
        int type, id, value;
        const char* line; // empty: nothing logged
    };
    const Case cases[] = {
        { 5, 0, 300, "EFX_PRM_RATE: (250) 12.50 Hz" },
        { 5, 2, -48, "EFX_PRM_FEEDBACK: (-48) -96 %" },
        { 4, 4, 7, "EFX_PRM_PREDELAY: (7) 0.007 sec" },
        { 5, 5, 18, "EFX_PRM_PHASE: (18) 180 DEGREE" },
        { 5, 6, 1, "" },
        { 3, 2, 1, "" },
        { 3, 1, 16, "EFX_PRM_DEPTH: (16) 16 %" },
        { 19, 7, 60, "EFX_PRM_FEEDBACK2: (48) 96 %" },
        { 18, 3, 5, "EFX_PRM_PREDELAY1: (5) 0.005 sec" },
        { 19, 10, 50, "EFX_PRM_BALANCE: (50) 50 %" },
        { 19, 11, 50, "" },
        { 19, -1, 50, "" },
        { 20, 0, 33, "EFX_PRM_RATE: (33) 33.00 Hz" },
        { 20, 1, 100, "EFX_PRM_DEPTH: (100) 100 %" },
        { 12, 0, 1, "EFX_PRM_SPEED: (2) 0.10 Hz" },
        { 13, 2, 9, "EFX_PRM_PHASE: (9) 90 DEGREE" },
        { 1, 1, 33, "EFX_PRM_INTENSITY: (33) 33 %" },
        { 6, 1, 75, "EFX_PRM_DEPTH: (75) 75 %" },
        { 22, 0, 5, "EFX_PRM_SWITCH: ON" },
        { 22, 0, -1, "EFX_PRM_SWITCH: OFF" },
        { 22, 1, 300, "EFX_PRM_SPEED: (250) 12.50 Hz" },
        { 22, 2, 25, "EFX_PRM_TREMOLO: (25) 25 %" },
        { 22, 3, 1, "EFX_PRM_VIBRATO: (1) 1 %" },
        { 22, 4, 1, "" },
    };
    cLog& log = cLog::getInstance();
    for (const Case& c : cases)
    {
        std::unique_ptr<cEfx> effect(cEfxType::create(static_cast<unsigned>(c.type)));
        effect->init();
        log.setLevel(1, true);
        testing::internal::CaptureStderr();
        effect->setPrm(c.id, c.value);
        const std::string out = testing::internal::GetCapturedStderr();
        log.setLevel(1, false);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " id " << c.id << ": " << out);
        if (*c.line == 0)
        {
            EXPECT_TRUE(out.empty());
        }
        else
        {
            EXPECT_NE(out.find(std::string(" ") + c.line + "\n"), std::string::npos);
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
        }
    }
}
