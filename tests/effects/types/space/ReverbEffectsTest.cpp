/*
 * Drives the plain reverb and the pedal reverb through an EfxSlotRig and checks what their
 * settings do to the output. The plain reverb is read from impulse responses: level, room size,
 * width, pre-delay and damping each show up as RMS, onset or spectral balance in chosen time
 * windows. The pedal reverb is read from a 300 Hz tone that stops after one second, so whatever
 * sounds later is tail. Each case builds a fresh rig and sets parameters by numeric id before it
 * renders.
 */
#include <gtest/gtest.h>

#include <vector>

#include "effects/types/space/cEfxPedalReverb.h"
#include "effects/types/space/cEfxReverb.h"
#include "support/AudioMeasure.h"
#include "support/EfxSlotRig.h"

using efxrig::EfxSlotRig;

namespace
{
// The impulse position, which leaves a lead-in before it. Every window and onset below is measured
// from this frame.
constexpr long kImpulseAt = 4800;

// The reverberation of an impulse: the output with the impulse itself (the dry path) removed.
efxrig::Stereo impulseResponse(EfxSlotRig& rig, double seconds)
{
    // The render length is kImpulseAt plus the requested seconds, so the response runs that long
    // past the impulse.
    efxrig::Stereo out = rig.run(efxrig::impulse(kImpulseAt), kImpulseAt + rig.frames(seconds));
    // Zeroing the impulse frame on both channels removes the dry sample. The first reverb return
    // comes about 25 ms later, so that frame holds no wet signal to lose.
    out.left[kImpulseAt] = 0.0f;
    out.right[kImpulseAt] = 0.0f;
    return out;
}

// Gives the RMS between from and to seconds after the impulse. For example, at a rate of 48000,
// 0.05 to 0.3 s covers frames 7200 to 19200. The window must lie inside the rendered length.
double windowRms(const std::vector<float>& v, double from, double to, double rate)
{
    const size_t a = static_cast<size_t>(kImpulseAt + from * rate);
    const size_t b = static_cast<size_t>(kImpulseAt + to * rate);
    return audio::rms(v.data() + a, b - a);
}
}

TEST(cEfxReverb, SettingsShapeTheTailAndLevelZeroPassesTheInput)
{
    EfxSlotRig plain(cEfxReverb::kType);
    // Level 0 must pass the tone through sample for sample, so the wet path adds exactly nothing.
    plain.set(0, 0);
    const efxrig::Source tone = efxrig::sine(300.0, plain.rate(), 0.3);
    const efxrig::Stereo passed = plain.run(tone, 9600);
    for (size_t i = 0; i < passed.left.size(); ++i)
        ASSERT_FLOAT_EQ(passed.left[i], tone(0, static_cast<long>(i))) << i;

    // Each call builds a new rig so no tail carries over from another case. It applies the
    // id/value pairs in order and returns a 2 s impulse response.
    auto tail = [](std::vector<std::pair<int, int>> settings) {
        EfxSlotRig rig(cEfxReverb::kType);
        for (const auto& [id, value] : settings)
            rig.set(id, value);
        return impulseResponse(rig, 2.0);
    };
    const double rate = plain.rate();
    const efxrig::Stereo base = tail({});
    // Default settings must give an audible early tail that falls below a tenth of that level by
    // 1.5 to 2 s.
    EXPECT_GT(windowRms(base.left, 0.05, 0.3, rate), 1e-4);
    EXPECT_LT(windowRms(base.left, 1.5, 2.0, rate), windowRms(base.left, 0.05, 0.3, rate) * 0.1) << "it decays";

    const efxrig::Stereo big = tail({ { 2, 127 } });
    const efxrig::Stereo small = tail({ { 2, 0 } });
    // Late energy, 1 to 1.5 s, with room size 127 must exceed ten times that with room size 0.
    EXPECT_GT(windowRms(big.left, 1.0, 1.5, rate), 10.0 * windowRms(small.left, 1.0, 1.5, rate)) << "room size";

    const efxrig::Stereo loud = tail({ { 0, 127 } });
    // Level 127 against the default is expected to scale the tail by 127/25, about 14.1 dB, within
    // 0.5 dB. This implies that the default level value is 25.
    EXPECT_NEAR(audio::toDecibels(windowRms(loud.left, 0.05, 0.5, rate) / windowRms(base.left, 0.05, 0.5, rate)),
                audio::toDecibels(127.0 / 25.0), 0.5)
        << "level";

    const efxrig::Stereo mono = tail({ { 3, 0 } });
    // Width 0 must make the two channels equal on every sample, not just close.
    for (size_t i = 0; i < mono.left.size(); ++i)
        ASSERT_FLOAT_EQ(mono.left[i], mono.right[i]) << "width 0 gives the same signal on both sides";

    // The first comb returns after 1116 samples at 44.1 kHz (25.3 ms); the pre-delay adds to it.
    for (const auto& [value, seconds] : { std::pair<int, double>{ 0, 0.0253 }, { 50, 0.0753 }, { 150, 0.1253 } })
    {
        SCOPED_TRACE(value);
        const efxrig::Stereo r = tail({ { 4, value } });
        // The onset is the first sample above 1e-6, counted from the impulse frame. Because that
        // frame was zeroed, this finds the first return. Value 50 adds 50 ms but value 150 adds
        // only 100 ms, and the expectations encode exactly that.
        const size_t onset = audio::firstAbove(r.left.data(), r.left.size(), 1e-6) - kImpulseAt;
        EXPECT_NEAR(static_cast<double>(onset) / rate, seconds, 0.001);
    }
}

TEST(cEfxReverb, DampingDarkensTheTail)
{
    // Id 1 is damping. The function returns the ratio of 6 kHz to 300 Hz magnitude in the 0.3 to
    // 0.8 s part of a 1 s impulse response.
    auto highShare = [](int damp) {
        EfxSlotRig rig(cEfxReverb::kType);
        rig.set(1, damp);
        const efxrig::Stereo r = impulseResponse(rig, 1.0);
        const size_t from = static_cast<size_t>(kImpulseAt + rig.frames(0.3));
        const size_t n = static_cast<size_t>(rig.frames(0.5));
        return audio::toneMagnitude(r.left.data() + from, n, 6000.0, rig.rate())
               / audio::toneMagnitude(r.left.data() + from, n, 300.0, rig.rate());
    };
    // Full damping must bring the high share below 0.3 of its value with no damping.
    EXPECT_LT(highShare(127), 0.3 * highShare(0));
}

TEST(cEfxPedalReverb, PedalOpensBuildsAndReleasesTheReverberation)
{
    const long second = 48000;
    auto render = [&](std::vector<std::pair<int, int>> settings, bool release) {
        EfxSlotRig rig(cEfxPedalReverb::kType);
        for (const auto& [id, value] : settings)
            rig.set(id, value);
        // The source is a 0.3 amplitude sine for the first 48000 frames and zero after that. The
        // code assumes a rate of 48000, so anything past one second is tail.
        const efxrig::Source tone = [&](int c, long f) { return f < second ? efxrig::sine(300.0, 48000.0, 0.3)(c, f) : 0.0f; };
        efxrig::Stereo out = rig.run(tone, second);
        // On release, id 8 (pedal) and id 9 (pedal level) drop to 0 after the first second.
        // runInto then appends two more seconds with the rig's state carried over.
        if (release)
        {
            rig.set(8, 0);
            rig.set(9, 0);
        }
        rig.runInto(tone, 2 * second, out);
        return out;
    };
    const double rate = 48000.0;
    auto level = [&](const efxrig::Stereo& s, double from, double to) {
        // Unlike windowRms, the from and to times here count from the start of the output.
        return audio::rms(s.left.data() + static_cast<size_t>(from * rate), static_cast<size_t>((to - from) * rate));
    };

    // Pedal up (the default): the dry path only, silent once the tone stops.
    const efxrig::Stereo up = render({}, false);
    // With the pedal up only the dry tone sounds. The RMS of a 0.3 sine is 0.3 × 0.70711 ≈ 0.212.
    EXPECT_NEAR(level(up, 0.5, 1.0), 0.3 * 0.70711, 1e-3);
    // An exact zero after the tone means no tail at all and no dry leftover.
    EXPECT_EQ(level(up, 1.001, 3.0), 0.0);

    // Pedal down: the tail rings on after the tone; released, it fades within about 0.75 s.
    const efxrig::Stereo down = render({ { 8, 1 } }, false);
    const efxrig::Stereo released = render({ { 8, 1 } }, true);
    EXPECT_GT(level(down, 1.2, 1.5), 1e-3);
    // The released tail must be under 1 % of the held one at 1.9 to 2.2 s, that is at least 40 dB
    // down.
    EXPECT_LT(level(released, 1.9, 2.2), level(down, 1.9, 2.2) * 0.01);

    // Pedal level 1 (above 1/128) opens the gate fully and plays the tank at 1/127.
    const efxrig::Stereo faint = render({ { 9, 1 } }, false);
    const efxrig::Stereo full = render({ { 9, 127 } }, false);
    // Pedal level 1 against 127 is expected to be 1/127 in amplitude, about −42.1 dB, within 0.5
    // dB.
    EXPECT_NEAR(audio::toDecibels(level(faint, 1.2, 1.5) / level(full, 1.2, 1.5)), audio::toDecibels(1.0 / 127.0), 0.5);
    // Pedal level 0 keeps the gate shut, so nothing sounds after the tone.
    EXPECT_EQ(level(render({ { 9, 0 } }, false), 1.001, 3.0), 0.0);

    // The high-pass in front of the tank keeps a low tone out at 620 Hz, not at 20 Hz.
    const efxrig::Stereo thin = render({ { 8, 1 }, { 7, 127 } }, false);
    const efxrig::Stereo wide = render({ { 8, 1 }, { 7, 0 } }, false);
    // Id 7 sets the high-pass. At 127 the tail of the 300 Hz tone must drop below 0.3 of its level
    // at 0.
    EXPECT_LT(level(thin, 1.2, 1.5), 0.3 * level(wide, 1.2, 1.5));

    // Dry 0 takes the direct sound out.
    const efxrig::Stereo wetOnly = render({ { 5, 0 } }, false);
    // Id 5 at 0 with the pedal up leaves neither a dry nor a wet signal, so the whole output is
    // exactly zero.
    EXPECT_EQ(level(wetOnly, 0.0, 3.0), 0.0);
}
