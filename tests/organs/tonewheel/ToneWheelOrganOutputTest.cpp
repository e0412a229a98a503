#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/cRandom.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"

// The whole organ's output for two fixed performances, held against a reference rendered once:
// work on the organ's speed must not change what it sounds like. Each 64-frame block is kept as
// its RMS and two projections on fixed pseudo-random weights per channel, so a change anywhere
// in a block shows at its own level. Set Q7R_WRITE_ORGAN_REFERENCE=1 to write the reference
// anew (only after a change that is meant to be heard).
namespace
{
constexpr int kChord[10] = { 48, 52, 55, 60, 64, 67, 72, 76, 79, 84 };
constexpr int kBlock = 64;
constexpr int kValuesPerChannel = 3;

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
    cRandom::setTestSource(&fixedRandom);
    harness::EngineHarness h(48000.0f);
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
    cRandom::setTestSource(nullptr);

    std::vector<double> digest;
    uint32_t weights = 12345;
    for (size_t start = 0; start + kBlock <= out.left.size(); start += kBlock)
        for (const std::vector<float>* channel : { &out.left, &out.right })
        {
            double power = 0.0, p1 = 0.0, p2 = 0.0;
            for (size_t i = start; i < start + kBlock; ++i)
            {
                const double x = (*channel)[i];
                weights = weights * 1664525u + 1013904223u;
                const double w1 = static_cast<double>(weights >> 8) / 16777216.0 - 0.5;
                weights = weights * 1664525u + 1013904223u;
                const double w2 = static_cast<double>(weights >> 8) / 16777216.0 - 0.5;
                power += x * x;
                p1 += w1 * x;
                p2 += w2 * x;
            }
            digest.push_back(std::sqrt(power / kBlock));
            digest.push_back(p1);
            digest.push_back(p2);
        }
    return digest;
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
        const std::vector<double> digest = render(performance);
        if (std::getenv("Q7R_WRITE_ORGAN_REFERENCE") != nullptr)
        {
            std::ofstream file(referencePath(performance));
            file.precision(10);
            for (size_t i = 0; i < digest.size(); ++i)
                file << digest[i] << ((i + 1) % (2 * kValuesPerChannel) == 0 ? '\n' : ' ');
            continue;
        }
        std::ifstream file(referencePath(performance));
        ASSERT_TRUE(file.good()) << referencePath(performance);
        std::vector<double> reference;
        for (double value; file >> value;)
            reference.push_back(value);
        ASSERT_EQ(reference.size(), digest.size());

        double loudest = 0.0;
        for (size_t i = 0; i < reference.size(); i += kValuesPerChannel)
            loudest = std::max(loudest, reference[i]);
        ASSERT_GT(loudest, 0.01);
        // 1e-5 of the loudest block's RMS is -100 dB; a projection sums 64 weighted samples.
        const double tolerance = 1e-5 * loudest;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            const size_t block = i / (2 * kValuesPerChannel);
            const double scale = i % kValuesPerChannel == 0 ? 1.0 : std::sqrt(kBlock / 12.0);
            ASSERT_NEAR(reference[i], digest[i], tolerance * scale) << "block " << block;
        }
    }
}
