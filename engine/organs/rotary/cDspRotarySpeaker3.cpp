/*
 * Runs the detailed rotary cabinet one sample at a time. The input is split into a bass band and a
 * horn band. Each band feeds four rotating taps, some taps pass through short damped comb
 * reflections, and fixed weights mix the taps and reflections into two outputs. The output fade
 * blends this wet mix with the dry input, so the cabinet passes its input until setSwitch turns it
 * on. applySpeeds hands the rotor speeds to the taps.
 */
#include "organs/rotary/cDspRotarySpeaker3.h"

#include <initializer_list>

#include "core/runtime/EngineConfig.h"

namespace
{
// One tap's settings, passed to cDspRotaryTap::setup in field order.
struct TapSetting
{
    float depth;
    float gain;
    int exponent;
    float closedHz;
    float openHz;
    float offset;
};
constexpr TapSetting kHornTaps[4] = {
    { 0.001f, 0.75f, 16, 750.0f, 4500.0f, 0.0f },
    { 0.001f, 0.75f, 16, 750.0f, 4500.0f, 0.5f },
    { 0.001f, 0.75f, 16, 750.0f, 3000.0f, -0.99999994f },
    { 0.001f, 0.75f, 16, 750.0f, 4500.0f, -0.5f },
};
constexpr TapSetting kBassTaps[4] = {
    { 0.00025f, 0.94f, 4, 300.0f, 2200.0f, 0.4330127f },
    { 0.00025f, 0.94f, 2, 300.0f, 2000.0f, -0.5f },
    { 0.00025f, 0.70f, 3, 300.0f, 2200.0f, -0.9347368f },
    { 0.00025f, 0.80f, 3, 300.0f, 2200.0f, -0.0652631f },
};
// The comb buffer length in seconds; every reflection delay used below is shorter, the longest
// being about 7.3 ms.
constexpr float kReflectionBuffer = 0.025f;

void setupReflection(cDspLpfCombFilter& comb, float rate, float delay, float feedback, float damping)
{
    comb.setSampleRate(rate);
    comb.setMaxDelayTime(kReflectionBuffer);
    // The delay is cut to whole samples and kept at least 1: 0.00023323615 s at 48000 Hz gives 11
    // samples.
    int length = static_cast<int>(delay * rate);
    comb.setDelaySamples(length < 1 ? 1 : length);
    comb.setFeedback(feedback);
    comb.setDamping(damping);
}
}

cDspRotarySpeaker3::cDspRotarySpeaker3(float sampleRate) : cDspRotarySpeakerBase(sampleRate)
{
    for (cDspBase* part : { static_cast<cDspBase*>(&m_bassHighPass), static_cast<cDspBase*>(&m_bassCrossLowPass),
                            static_cast<cDspBase*>(&m_hornHighPass), static_cast<cDspBase*>(&m_hornEq),
                            static_cast<cDspBase*>(&m_hornLowPass), static_cast<cDspBase*>(&m_bassLowPass),
                            static_cast<cDspBase*>(&m_output) })
        part->setSampleRate(m_rate);
    // The bass band is filtered at 100, 500 and 2000 Hz and the horn band at 500, 2050 and 8000
    // Hz, in the order process runs them.
    m_bassHighPass.setCoefficients(2, 100.0f, 1.0f, 0.0f);
    m_bassCrossLowPass.setCoefficients(1, 500.0f, 0.707f, 0.0f);
    m_hornHighPass.setFrequency(1, 500.0f);
    m_hornEq.setCoefficients(6, 2050.0f, 1.3f, 11.0f);
    m_hornLowPass.setCoefficients(1, 8000.0f, 0.707f, 0.0f);
    m_bassLowPass.setCoefficients(1, 2000.0f, 0.707f, 0.0f);
    // The output fade starts and rests at 0, then moves over 0.2 s once setSwitch sets a target.
    m_output.setTime(0.2f);
    m_output.setStartValue(0.0f);
    m_output.setTarget(0.0f);
    for (int i = 0; i < 4; ++i)
    {
        const TapSetting& h = kHornTaps[i];
        m_hornTaps[i].setup(m_rate, h.depth, h.gain, h.exponent, h.closedHz, h.openHz, h.offset, 1);
        const TapSetting& b = kBassTaps[i];
        m_bassTaps[i].setup(m_rate, b.depth, b.gain, b.exponent, b.closedHz, b.openHz, b.offset, 2);
    }
    setupReflection(m_hornReflection1, m_rate, 0.0018658892f, 0.5f, 0.6f);
    setupReflection(m_hornReflection2, m_rate, 0.0072886297f, 0.3f, 0.8f);
    setupReflection(m_hornReflection3, m_rate, 0.00090379006f, 0.5f, 0.6f);
    setupReflection(m_bassReflection0, m_rate, 0.00023323615f, 0.0f, 0.6f);
    setupReflection(m_bassReflection2, m_rate, 0.0072886297f, 0.5f, 0.8f);
    applySpeeds();
}

cDspRotarySpeaker3::~cDspRotarySpeaker3() = default;

void cDspRotarySpeaker3::setSwitch(int v) noexcept
{
    m_switch = v;
    m_output.setTarget(v != 0 ? 1.0f : 0.0f);
}

void cDspRotarySpeaker3::applySpeeds() noexcept
{
    for (cDspRotaryTap& tap : m_hornTaps)
        tap.setSpeed(m_hornSpeed);
    for (cDspRotaryTap& tap : m_bassTaps)
        tap.setSpeed(m_bassSpeed);
}

void cDspRotarySpeaker3::clearSound() noexcept
{
    // Only sound state is cleared; the output fade, the switch and the rotor speeds stay as they
    // are.
    for (cDspBiquadFilterStatic* filter : { &m_bassHighPass, &m_bassCrossLowPass, &m_hornEq, &m_hornLowPass, &m_bassLowPass })
        filter->reset();
    m_hornHighPass.reset();
    for (cDspRotaryTap& tap : m_hornTaps)
        tap.clearSound();
    for (cDspRotaryTap& tap : m_bassTaps)
        tap.clearSound();
    for (cDspLpfCombFilter* comb :
         { &m_hornReflection1, &m_hornReflection2, &m_hornReflection3, &m_bassReflection0, &m_bassReflection2 })
        comb->clear();
}

void cDspRotarySpeaker3::reset() noexcept
{
    m_output.reset();
    m_bassHighPass.reset();
    m_bassCrossLowPass.reset();
    m_hornHighPass.reset();
    m_hornEq.reset();
    m_hornLowPass.reset();
    m_bassLowPass.reset();
    for (cDspRotaryTap& tap : m_hornTaps)
        tap.reset();
    for (cDspRotaryTap& tap : m_bassTaps)
        tap.reset();
    for (cDspLpfCombFilter* comb :
         { &m_hornReflection1, &m_hornReflection2, &m_hornReflection3, &m_bassReflection0, &m_bassReflection2 })
        comb->clear();
    // The speeds are pushed to the taps after the base reset, so the taps take the speeds that
    // reset leaves.
    cDspRotarySpeakerBase::reset();
    applySpeeds();
}

void cDspRotarySpeaker3::process(const float* in, float* outA, float* outB) noexcept
{
    const float x = *in;
    const float bass = m_bassLowPass.process(m_bassCrossLowPass.process(m_bassHighPass.process(x)));
    const float horn = m_hornLowPass.process(m_hornEq.process(m_hornHighPass.process(x)));

    const float t0 = m_hornTaps[0].process(horn);
    const float t1 = m_hornTaps[1].process(horn);
    const float t2 = m_hornTaps[2].process(horn);
    const float t3 = m_hornTaps[3].process(horn);
    const float r1 = m_hornReflection1.process(t1);
    const float r2 = m_hornReflection2.process(t2);
    const float r3 = m_hornReflection3.process(t3);
    // Both horn mixes share tap 0 and the reflection of tap 2. Mix A weights tap 1 above tap 3 and
    // adds tap 3's reflection; mix B weights tap 3 above tap 1 and adds tap 1's reflection.
    const float hornA = 0.8f * t0 + 0.8f * t1 + 0.6f * r2 + 0.5f * t3 + 0.4f * r3;
    const float hornB = 0.8f * t0 + 0.5f * t1 + 0.6f * r2 + 0.8f * t3 + 0.4f * r1;

    const float b0 = m_bassTaps[0].process(bass);
    const float b1 = m_bassTaps[1].process(bass);
    const float b2 = m_bassTaps[2].process(bass);
    const float b3 = m_bassTaps[3].process(bass);
    const float q0 = m_bassReflection0.process(b0);
    const float q2 = m_bassReflection2.process(b2);
    // The bass mixes share no tap: A takes taps 0 and 1 with tap 2's reflection, and B takes taps
    // 2 and 3 with tap 0's reflection.
    const float bassA = 0.85f * b0 + 0.71f * b1 + 0.1f * q2;
    const float bassB = 0.95f * b2 + 0.85f * b3 + 0.1f * q0;

    // At fade value c each output is c times its wet mix times 1.6, plus (1 − c) times the input.
    // At c = 0 both outputs equal the input; at c = 0.5 each is half the input plus 0.8 times its
    // mix.
    const float c = m_output.tick();
    const float dry = (1.0f - c) * x;
    *outA = c * 1.6f * (0.7f * hornA + 0.8f * bassA) + dry;
    *outB = c * 1.6f * (0.7f * hornB + 0.8f * bassB) + dry;
}

// Advances only the taps' rotation by one engine block without audio, so the rotor angle keeps
// time while silent blocks are skipped.
void cDspRotarySpeaker3::stepSilentBlock() noexcept
{
    for (cDspRotaryTap& tap : m_hornTaps)
        tap.stepSilence(kEngineBlockSize);
    for (cDspRotaryTap& tap : m_bassTaps)
        tap.stepSilence(kEngineBlockSize);
}

bool cDspRotarySpeaker3::isSteady() const noexcept
{
    return cDspRotarySpeakerBase::isSteady() && m_output.isSteady();
}
