/*
 * Holds two table-driven tests over modulation effect types. The first builds each type in a rig,
 * plays noise, then 5 × 48000 frames of silence, and counts subnormal samples and checks the last
 * one on each side. The second builds each type through the factory, turns on log level 1 only
 * around one setPrm call, captures stderr and compares it with one expected line or with nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/cLog.h"
#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxType.h"
#include "support/EfxSlotRig.h"
#include "support/ModulationMeasure.h"

// What every modulation type shares: after loud play, silence in gives true silence out without
// lingering in subnormal numbers; accepted parameter changes log the clamped value.

namespace
{
// Deterministic full-scale noise.
float noise(int c, long n)
{
    // Integer hash of sample index and channel, scaled from 32 bits to about -1 to 1; the same
    // arguments always give the same value.
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u + static_cast<uint32_t>(c) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

bool subnormal(float v)
{
    // True only for nonzero values below the smallest normal float.
    return std::fpclassify(v) == FP_SUBNORMAL;
}
}

TEST(ModulationTypes, RingingDiesToTrueZeroWithoutSubnormals)
{
    struct Case
    {
        int type;
        modulation::Prms prms;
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
        efxrig::EfxSlotRig rig(c.type);
        modulation::setAll(rig, c.prms);
        // 24000 frames of noise fill the delay lines before the silence that must decay.
        rig.run(noise, 24000);
        const efxrig::Stereo out = rig.run(efxrig::silence(), 5 * 48000);
        long subnormals = 0;
        for (const std::vector<float>* side : { &out.left, &out.right })
        {
            for (float v : *side)
                subnormals += subnormal(v) ? 1 : 0;
            // Exact zero is required, not merely a small value.
            EXPECT_EQ(side->back(), 0.0f);
        }
        EXPECT_EQ(subnormals, 0);
    }
}

TEST(ModulationTypes, AcceptedChangesLogTheClampedValue)
{
    struct Case
    {
        int type, id, value;
        const char* line; // empty: nothing logged
    };
    // Worked values from the table: rate 300 on type 5 is clamped to 250, shown as 250 / 20 =
    // 12.50 Hz; feedback -48 shows as -96 %; type 12 speed 1 is raised to 2; ids 11 and -1 on type
    // 19 log nothing; switch 5 reads ON and -1 OFF.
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
        // init runs before logging is enabled, so only setPrm's output is captured.
        effect->init();
        log.setLevel(1, true);
        testing::internal::CaptureStderr();
        effect->setPrm(c.id, c.value);
        const std::string out = testing::internal::GetCapturedStderr();
        log.setLevel(1, false);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " id " << c.id << ": " << out);
        // An empty expected line means setPrm must print nothing.
        if (*c.line == 0)
        {
            EXPECT_TRUE(out.empty());
        }
        else
        {
            // The leading space and trailing newline anchor the expected text as the end of a
            // message, and a single newline means exactly one message.
            EXPECT_NE(out.find(std::string(" ") + c.line + "\n"), std::string::npos);
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
        }
    }
}
