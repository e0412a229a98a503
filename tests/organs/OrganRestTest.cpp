#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "effects/modules/cDspModuleRest.h"
#include "organs/rotary/cDspRotarySpeakerBase.h"
#include "organs/tonewheel/cDspEffectToneWheel.h"
#include "organs/transistor/cDspEffectFarfisa.h"
#include "organs/transistor/cDspEffectVox.h"
#include "support/AudioMeasure.h"
#include "support/ManualOrganRig.h"
#include "support/OrganBank.h"

// An organ with no key down rests as the sampled tones do: its engine skips its lists. It does
// not rest while it sounds or while its rotors change speed, and what it plays after a rest is
// what it would have played had it run all along: the rotors, sweeps and tremulants moved on.
namespace
{
struct Kind
{
    const char* name;
    std::function<std::string()> bank;
    int manuals;
    // Stops drawn and moving parts set going: vibrato, tremulant, a fast rotary speaker.
    std::function<void(organrig::Organ&)> setUp;
    bool rotary;
};

std::string transistorBank(int type)
{
    organbank::Options options;
    options.noises = false;
    options.organType = -1;
    options.pluginType = type;
    return organbank::write("rest_transistor" + std::to_string(type) + ".sf2", options);
}

void rotaryFast(organrig::Organ& organ)
{
    organ.control(36, 1);
    organ.control(37, 1);
}

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        { "tone-wheel", [] { return organbank::write("rest_tonewheel.sf2"); }, 3,
          [](organrig::Organ& organ) {
              for (int bar = 0; bar < 9; ++bar)
                  organ.control(bar, 8);
              organ.control(9, 1);  // percussion
              organ.control(32, 1); // vibrato on section A
              organ.control(34, 2);
              rotaryFast(organ);
          },
          true },
        { "combo (first transistor organ)", [] { return transistorBank(10); }, 3,
          [](organrig::Organ& organ) {
              organ.control(1, 8);
              organ.control(32, 1);
              organ.control(34, 3);
              rotaryFast(organ);
          },
          true },
        { "compact (second transistor organ)", [] { return organbank::writeStops("rest_compact.sf2", 11); }, 3,
          [](organrig::Organ& organ) {
              organ.control(2, 8);
              organ.control(32, 1);
              organ.control(34, 2);
              rotaryFast(organ);
          },
          true },
        { "pipe", [] { return organbank::writeStops("rest_pipe.sf2", 12); }, 3,
          [](organrig::Organ& organ) {
              organ.control(0, 8);  // the upper manual's first register
              organ.control(32, 1); // tremulant
              organ.control(34, 3);
          },
          false },
        { "classic", [] { return organbank::writeStops("rest_classic.sf2", 7); }, 1, [](organrig::Organ&) {}, false },
    };
    return all;
}

// The rotary speaker of the organ's module, when it has one.
const cDspRotarySpeakerBase* speakerOf(cAudioProcessorThread& engine)
{
    cMcJobList& jobs = engine.getEffectsJobs();
    for (int i = 0; i < jobs.getCount(); ++i)
    {
        cMcJob* job = jobs.jobAt(i);
        if (auto* toneWheel = dynamic_cast<cDspEffectToneWheel*>(job))
            return &toneWheel->getSpeaker();
        if (auto* vox = dynamic_cast<cDspEffectVox*>(job))
            return &vox->getOutput().getSpeaker();
        if (auto* farfisa = dynamic_cast<cDspEffectFarfisa*>(job))
            return &farfisa->getOutput().getSpeaker();
    }
    return nullptr;
}

struct Performance
{
    harness::Stereo out;
    int restedWhileSounding = 0;
    int restedWhileRamping = 0;
    int rampBlocks = 0;
    // Blocks from the release (and the rotary's switch to slow) to the first block at rest; -1: none.
    int firstRest = -1;
    int restedBlocks = 0;
};

// A chord held, let go (the rotary switched to slow with it), eight seconds of silence, and the
// chord again, rendered block by block.
Performance perform(const Kind& kind, bool mayRest)
{
    cDspModuleRest::allow(mayRest);
    Performance p;
    organrig::Organ organ(kind.bank(), kind.manuals);
    harness::EngineHarness& h = organ.rig().harness();
    cAudioProcessorThread& engine = h.engine();
    kind.setUp(organ);
    const auto render = [&](double seconds, bool sounding, int* firstRest) {
        for (int b = 0; b < h.blocksFor(seconds); ++b)
        {
            h.render(1, p.out);
            const cDspRotarySpeakerBase* speaker = speakerOf(engine);
            const bool ramping = speaker != nullptr && (speaker->getHornCount() > 0 || speaker->getBassCount() > 0);
            p.rampBlocks += ramping ? 1 : 0;
            if (!engine.isAtRest())
                continue;
            ++p.restedBlocks;
            p.restedWhileSounding += sounding ? 1 : 0;
            p.restedWhileRamping += ramping ? 1 : 0;
            if (firstRest != nullptr && *firstRest < 0)
                *firstRest = b;
        }
    };
    const int chord[] = { 48, 60, 64, 67 };
    render(0.5, false, nullptr);
    for (int key : chord)
        organ.on(key);
    render(0.6, true, nullptr);
    for (int key : chord)
        organ.off(key);
    if (kind.rotary)
        organ.control(37, 0);
    render(8.0, false, &p.firstRest);
    for (int key : chord)
        organ.on(key);
    render(0.6, true, nullptr);
    cDspModuleRest::allow(true);
    return p;
}
}

TEST(OrganRest, EachOrganRestsAfterItsLastKeyAndSoundsAfterwardsAsIfItHadRunAllAlong)
{
    for (const Kind& kind : kinds())
    {
        SCOPED_TRACE(kind.name);
        const Performance resting = perform(kind, true);
        const Performance running = perform(kind, false);

        EXPECT_EQ(running.restedBlocks, 0);
        EXPECT_EQ(resting.restedWhileSounding, 0);
        EXPECT_EQ(resting.restedWhileRamping, 0);
        if (kind.rotary)
        {
            EXPECT_GT(resting.rampBlocks, 0) << "the rotors slow down after the release";
        }
        // At rest within the rotors' slow-down and a few seconds after the last key.
        ASSERT_GE(resting.firstRest, 0);
        const double restAfter = resting.firstRest * 64.0 / 48000.0;
        EXPECT_LT(restAfter, 6.5);
        EXPECT_GT(resting.restedBlocks * 64.0 / 48000.0, 8.0 - restAfter - 0.1);

        ASSERT_EQ(resting.out.left.size(), running.out.left.size());
        const float peak = audio::peak(running.out.left);
        ASSERT_GT(peak, 0.01f);
        float difference = 0.0f;
        for (size_t i = 0; i < resting.out.left.size(); ++i)
            difference = std::max({ difference, std::fabs(resting.out.left[i] - running.out.left[i]),
                                    std::fabs(resting.out.right[i] - running.out.right[i]) });
        EXPECT_LT(difference, 1e-6f * peak) << "rested " << restAfter << " s after the release";
        std::printf("%s: at rest %.2f s after the release, peak %.3f, largest difference %.3g\n", kind.name,
                    restAfter, static_cast<double>(peak), static_cast<double>(difference));
    }
}

// A resting organ that is taken away (its channels reset) still finishes and leaves: the engine
// rests again with no module left stopping.
TEST(OrganRest, ARestingOrganThatIsRemovedStillLeaves)
{
    for (const Kind& kind : kinds())
    {
        SCOPED_TRACE(kind.name);
        organrig::Organ organ(kind.bank(), kind.manuals);
        cAudioProcessorThread& engine = organ.rig().harness().engine();
        kind.setUp(organ);
        organrig::holdChord(organ);
        organrig::endChord(organ, organrig::End::Release);
        if (kind.rotary)
            organ.control(37, 0);
        organ.play(8000);
        ASSERT_TRUE(engine.isAtRest());
        const int modules = engine.getEffectsJobCount();
        organrig::endChord(organ, organrig::End::Removal);
        organ.play(6000);
        EXPECT_TRUE(engine.isAtRest());
        EXPECT_LE(engine.getEffectsJobCount(), modules);
    }
}
