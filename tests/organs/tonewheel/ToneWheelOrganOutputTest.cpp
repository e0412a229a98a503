#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"
#include "support/OutputReference.h"

// The whole organ's output for two fixed performances, held against a reference rendered once:
// work on the organ's speed must not change what it sounds like. Set Q7R_WRITE_ORGAN_REFERENCE=1
// to write the reference anew (only after a change that is meant to be heard).
namespace
{
constexpr int kChord[10] = { 48, 52, 55, 60, 64, 67, 72, 76, 79, 84 };

uint32_t g_random = 1;
int fixedRandom()
{
    g_random = g_random * 1664525u + 1013904223u;
    return static_cast<int>(g_random >> 1);
}

struct Performance
{
    const char* name;
    bool amplifier;
};

// All drawbars out, full leakage, the chord through the scanner and the fast rotary speaker,
// with the organ's noises: the benchmark's organ, plus the driven amplifier when asked. The
// chord is let go after 0.8 s, so the release is held too.
std::vector<double> render(const Performance& performance)
{
    g_random = 1;
    harness::EngineHarness h(48000.0f);
    h.engine().getRandom().setTestSource(&fixedRandom);
    organbank::setUpFullOrgan(h, organbank::write("organ_output.sf2"));
    auto control = [&h](int index, int value) { h.channelParameter(0, 1000 + index, value); };
    control(9, 1);  // percussion
    control(33, 1); // vibrato on section B too
    if (performance.amplifier)
    {
        control(56, 1);
        control(57, 80);
    }
    for (int key : kChord)
        h.noteOn(0, key, 100);
    harness::Stereo out;
    h.render(h.blocksFor(0.8), out);
    for (int key : kChord)
        h.noteOff(0, key);
    h.render(h.blocksFor(0.2), out);
    return outputref::digest(out);
}

std::string referencePath(const Performance& performance)
{
    return std::string(Q7R_TEST_FIXTURES_DIR) + "/organs/" + performance.name + ".txt";
}
}

TEST(ToneWheelOrganOutput, StaysAsTheReferenceWithin100Decibels)
{
    for (const Performance& performance : { Performance{ "tonewheel_chord", false },
                                            Performance{ "tonewheel_chord_driven", true } })
    {
        SCOPED_TRACE(performance.name);
        // 1e-5 of the loudest block's RMS is -100 dB.
        outputref::expectMatches(render(performance), referencePath(performance), "Q7R_WRITE_ORGAN_REFERENCE", 1e-5);
    }
}
