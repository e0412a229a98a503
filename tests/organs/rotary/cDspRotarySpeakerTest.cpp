#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "organs/rotary/cDspRotarySpeaker3.h"
#include "organs/rotary/cDspRotarySpeaker4.h"
#include "support/AudioMeasure.h"

namespace
{
constexpr float kRate = 48000.0f;

using Maker = std::function<std::unique_ptr<cDspRotarySpeakerBase>()>;
struct Model
{
    const char* name;
    Maker make;
};
const Model kModels[] = {
    { "model 3", [] { return std::make_unique<cDspRotarySpeaker3>(kRate); } },
    { "model 4", [] { return std::make_unique<cDspRotarySpeaker4>(kRate); } },
};

// Blocks until the horn or the bass has landed, -1 when it never does within the limit.
int blocksToLand(cDspRotarySpeakerBase& s, bool horn, int limit)
{
    for (int block = 1; block <= limit; ++block)
    {
        s.updateSpeed();
        if ((horn ? s.getHornCount() : s.getBassCount()) == 0)
            return block;
    }
    return -1;
}

// A cabinet switched on and running fast, from its reset.
std::unique_ptr<cDspRotarySpeakerBase> fastCabinet(const Model& model)
{
    auto s = model.make();
    s->setSwitch(1);
    s->setSpeed(1);
    s->reset();
    return s;
}

// Renders a 1 kHz sine through the cabinet.
void render(cDspRotarySpeakerBase& s, int samples, std::vector<float>& a, std::vector<float>& b, int start = 0)
{
    a.resize(static_cast<size_t>(samples));
    b.resize(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
    {
        if ((i % 64) == 0)
            s.updateSpeed();
        const float x = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(start + i) / kRate);
        s.process(&x, &a[static_cast<size_t>(i)], &b[static_cast<size_t>(i)]);
    }
}
}

// The rotors ramp linearly to their targets in the ramp times, counted in 64-sample blocks, and
// land exactly; the brake stops them over the deceleration times.
TEST(cDspRotarySpeaker, RotorSpeedsRampToTheirTargetsInTheirTimes)
{
    for (const Model& model : kModels)
    {
        SCOPED_TRACE(model.name);
        auto s = model.make();
        s->reset();
        EXPECT_FLOAT_EQ(s->getHornSpeed() * 60.0f, 36.72f);
        EXPECT_FLOAT_EQ(s->getBassSpeed() * 60.0f, 34.08f);

        s->setSpeed(1);
        for (int i = 0; i < 562; ++i)
            s->updateSpeed();
        EXPECT_NEAR(s->getHornSpeed() * 60.0f, (36.72f + 410.94f) / 2.0f, 1.0f);
        auto fast = model.make();
        fast->reset();
        fast->setSpeed(1);
        EXPECT_EQ(blocksToLand(*fast, true, 100000), 1125); // 1.5 s
        EXPECT_FLOAT_EQ(fast->getHornSpeed() * 60.0f, 410.94f);
        EXPECT_EQ(blocksToLand(*fast, false, 100000), 4500 - 1125); // 6.0 s in all
        EXPECT_FLOAT_EQ(fast->getBassSpeed() * 60.0f, 387.12f);

        fast->setBrake(1);
        EXPECT_EQ(blocksToLand(*fast, true, 100000), 1125); // horn brake 1.5 s
        EXPECT_EQ(fast->getHornSpeed(), 0.0f);
        EXPECT_EQ(blocksToLand(*fast, false, 100000), 3000 - 1125); // bass brake 4.0 s
        EXPECT_EQ(fast->getBassSpeed(), 0.0f);

        fast->setBrake(0);
        fast->setSpeed(2); // anything but 1 is slow
        EXPECT_FLOAT_EQ(fast->getHornTarget() * 60.0f, 36.72f);
    }
}

TEST(cDspRotarySpeaker, SettingsAreClampedAndTheDecelerationSetsTheBrake)
{
    cDspRotarySpeaker4 s(kRate);
    s.setHornSlowSpeed(10);
    EXPECT_FLOAT_EQ(s.getHornSlowSpeed() * 60.0f, 20.0f);
    s.setBassFastSpeed(600);
    EXPECT_FLOAT_EQ(s.getBassFastSpeed() * 60.0f, 500.0f);
    s.setHornDecelTime(0);
    EXPECT_FLOAT_EQ(s.getHornDecelTime(), 0.2f);
    EXPECT_FLOAT_EQ(s.getHornBrakeTime(), 0.2f);
    EXPECT_FLOAT_EQ(s.getHornAccelTime(), 1.5f);
    s.setBassDecelTime(1000);
    EXPECT_FLOAT_EQ(s.getBassDecelTime(), 15.0f);
    EXPECT_FLOAT_EQ(s.getBassBrakeTime(), 15.0f);
}

// The lighter model modulates the slow rotor deeper: going fast, the horn's delay depth falls
// from 2 ms to 1 ms and its modulation from 0.6 to 0.3 over the horn ramp; the bass keeps 0.4.
TEST(cDspRotarySpeaker4, DepthsFollowTheSpeedRamps)
{
    cDspRotarySpeaker4 s(kRate);
    s.reset();
    s.setSpeed(1);
    for (int i = 0; i < 1125; ++i)
        s.updateSpeed();
    EXPECT_FLOAT_EQ(s.getHornDelayDepth(), 0.001f);
    EXPECT_FLOAT_EQ(s.getHornModulation(), 0.3f);
    EXPECT_FLOAT_EQ(s.getBassModulation(), 0.4f);
    EXPECT_GT(s.getBassDelayDepth(), 0.001f);
    s.setBrake(1);
    for (int i = 0; i < 3000; ++i)
        s.updateSpeed();
    EXPECT_FLOAT_EQ(s.getHornDelayDepth(), 0.002f);
    EXPECT_FLOAT_EQ(s.getHornModulation(), 0.6f);
    EXPECT_FLOAT_EQ(s.getBassDelayDepth(), 0.002f);
}

// Switched on, the two microphones hear the rotors at different angles; switched off, both
// carry the input unchanged once the crossfade has settled.
TEST(cDspRotarySpeaker, MicrophonesDifferWhenOnAndPassTheInputWhenOff)
{
    for (const Model& model : kModels)
    {
        SCOPED_TRACE(model.name);
        auto s = fastCabinet(model);
        std::vector<float> a, b;
        render(*s, 96000, a, b);
        std::vector<float> diff(a.size());
        for (size_t i = 0; i < a.size(); ++i)
            diff[i] = a[i] - b[i];
        EXPECT_GT(audio::rms(diff), 0.1 * audio::rms(a));

        s->setSwitch(0);
        render(*s, 48000, a, b, 96000);
        for (int i = 47000; i < 48000; ++i)
        {
            const float x = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(96000 + i) / kRate);
            ASSERT_NEAR(a[static_cast<size_t>(i)], x, 1e-4f);
            ASSERT_NEAR(b[static_cast<size_t>(i)], x, 1e-4f);
        }
    }
}

// With the horn fast the level of one microphone swings at the horn's rotation rate.
TEST(cDspRotarySpeaker, HornModulatesAtItsSpeed)
{
    for (const Model& model : kModels)
    {
        SCOPED_TRACE(model.name);
        auto s = fastCabinet(model);
        std::vector<float> a, b;
        render(*s, 48000 * 8, a, b); // past both ramps
        render(*s, 48000 * 2, a, b);
        // Envelope of a 1 kHz tone, one value per 1 kHz period.
        std::vector<float> envelope;
        for (size_t i = 0; i + 48 <= a.size(); i += 48)
            envelope.push_back(static_cast<float>(audio::rms(a.data() + i, 48)));
        const double mean = audio::rms(envelope);
        for (float& e : envelope)
            e -= static_cast<float>(mean);
        const double horn = audio::toneMagnitude(envelope.data(), envelope.size(), 6.849, 1000.0);
        const double off = audio::toneMagnitude(envelope.data(), envelope.size(), 3.0, 1000.0);
        EXPECT_GT(horn, 4.0 * off);
    }
}

// A setting by its parameter index sounds as its own setter does, and unlike the untouched
// cabinet; an index out of range changes nothing.
TEST(cDspRotarySpeaker, CabinetSettingsByIndexReachTheirOwnSetters)
{
    using S = cDspRotarySpeakerBase;
    struct Case
    {
        int index;
        void (S::*setter)(int);
        int value;
    };
    const Case cases[] = {
        { S::kCabinetSwitch, &S::setSwitch, 0 },          { S::kCabinetSpeed, &S::setSpeed, 1 },
        { S::kCabinetBrake, &S::setBrake, 1 },            { S::kCabinetHornSlow, &S::setHornSlowSpeed, 90 },
        { S::kCabinetHornFast, &S::setHornFastSpeed, 320 }, { S::kCabinetHornAccel, &S::setHornAccelTime, 100 },
        { S::kCabinetHornDecel, &S::setHornDecelTime, 100 }, { S::kCabinetBassSlow, &S::setBassSlowSpeed, 90 },
        { S::kCabinetBassFast, &S::setBassFastSpeed, 320 }, { S::kCabinetBassAccel, &S::setBassAccelTime, 140 },
        { S::kCabinetBassDecel, &S::setBassDecelTime, 140 },
    };
    // Slow, then fast, then slow again, so every speed and ramp time is heard.
    const auto play = [](const Model& model, const std::function<void(S&)>& apply) {
        auto s = model.make();
        s->setSwitch(1);
        s->reset();
        apply(*s);
        std::vector<float> out, a, b;
        for (int phase = 0; phase < 3; ++phase)
        {
            if (phase > 0)
                s->setSpeed(phase == 1 ? 1 : 0);
            render(*s, 36000, a, b, phase * 36000);
            out.insert(out.end(), a.begin(), a.end());
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    const auto maxDiff = [](const std::vector<float>& x, const std::vector<float>& y) {
        float d = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            d = std::max(d, std::abs(x[i] - y[i]));
        return d;
    };
    for (const Model& model : kModels)
    {
        SCOPED_TRACE(model.name);
        const std::vector<float> untouched = play(model, [](S&) {});
        for (const Case& c : cases)
        {
            SCOPED_TRACE("index " + std::to_string(c.index));
            const std::vector<float> byIndex = play(model, [&](S& s) { s.setCabinet(c.index, c.value); });
            const std::vector<float> bySetter = play(model, [&](S& s) { (s.*c.setter)(c.value); });
            EXPECT_EQ(maxDiff(byIndex, bySetter), 0.0f);
            EXPECT_GT(maxDiff(byIndex, untouched), 1e-3f);
        }
        for (int index : { -1, static_cast<int>(S::kCabinetCount), 1000 })
            EXPECT_EQ(maxDiff(play(model, [&](S& s) { s.setCabinet(index, 1); }), untouched), 0.0f);
    }
}
