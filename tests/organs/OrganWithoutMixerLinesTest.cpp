#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "instruments/kinds/cPluginStock.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"
#include "support/Patience.h"

// A burst of tone changes with keys held (automation, a slider drag over the tones) keeps the
// organs it leaves playing out, each holding its mixer lines, and can leave a new organ none.
// That organ's module then sounds nothing, but it must stay in the engine until the organ lets
// it go: the organ posts its settings and its release to it, and a transistor organ's voices live
// in it. Deleted at its first block, every later post read freed memory on the audio thread (a
// page fault in the callback when the allocator had given the page back).
TEST(OrganWithoutMixerLines, ItsModuleStaysUntilTheOrganLetsItGo)
{
    const struct
    {
        const char* name;
        std::string bank;
    } kinds[] = {
        { "tone-wheel", organbank::write("nolines_tonewheel.sf2") },
        { "transistor", [] {
              organbank::Options options;
              options.noises = false;
              options.organType = -1;
              options.pluginType = 10;
              return organbank::write("nolines_transistor.sf2", options);
          }() },
        { "classic", organbank::writeStops("nolines_classic.sf2", 7) },
    };
    // The modules in the engine at each step, with the lines free or all taken.
    const auto modulesAtEachStep = [](const std::string& bank, bool linesTaken) {
        harness::EngineHarness h;
        std::vector<int> counts;
        if (h.addBank(bank) == nullptr)
            return counts;
        harness::Stereo out;
        // No organ anywhere yet (a bank added puts its first program on every channel).
        for (int channel = 0; channel < 16; ++channel)
            h.selectPreset(channel, 0, organbank::kPlainProgram);
        h.render(h.blocksFor(3.0), out);

        // Every line taken, as by the organs of a burst still playing out.
        std::vector<int> taken;
        for (int line = linesTaken ? h.engine().getMixerLine().allocate() : -1; line >= 0; line = h.engine().getMixerLine().allocate())
            taken.push_back(line);
        h.selectPreset(0, 0, 0);
        h.noteOn(0, 60, 100);
        h.render(1, out);
        counts.push_back(h.engine().getEffectsJobCount());
        h.controlChange(0, 1, 100);
        h.channelParameter(0, 1000 + 32, 1);
        h.render(h.blocksFor(0.5), out);
        counts.push_back(h.engine().getEffectsJobCount());
        h.noteOff(0, 60);

        // The lines come back and the organ gives way to another tone: its module leaves.
        for (const int line : taken)
            h.engine().getMixerLine().release(line);
        h.selectPreset(0, 0, organbank::kPlainProgram);
        h.render(h.blocksFor(3.0), out);
        counts.push_back(h.engine().getEffectsJobCount());
        EXPECT_TRUE(h.synth().getPluginStock()->waitUntilStocked(testsupport::kPatienceMs));
        return counts;
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        const std::vector<int> wired = modulesAtEachStep(kind.bank, false);
        ASSERT_EQ(3u, wired.size());
        EXPECT_EQ(wired, modulesAtEachStep(kind.bank, true)) << "organ played, held, let go";
    }
}
