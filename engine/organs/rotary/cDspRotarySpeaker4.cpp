/*
 * Runs the simpler rotary cabinet. An 800 Hz crossover splits the input, each band feeds two
 * modulated delay lines (one per output), and level oscillators swing the loudness of each delayed
 * signal. onRampsRecomputed sets depth and level-swing ramps to match the speed ramps, updateSpeed
 * steps all of them together, and applySpeeds pushes the results to the delay lines and
 * oscillators. The output fade blends the wet mix with the dry input until setSwitch turns the
 * cabinet on.
 */
#include "organs/rotary/cDspRotarySpeaker4.h"

#include <initializer_list>

#include "core/runtime/EngineConfig.h"

namespace
{
constexpr int kSuperFastSine = 5;
constexpr float kHalfPi = 1.5707963f;
// Any angle above pi puts a shape's phase offset at a full half-cycle.
constexpr float kHalfTurn = 4.0f;
}

cDspRotarySpeaker4::cDspRotarySpeaker4(float sampleRate) noexcept : cDspRotarySpeakerBase(sampleRate)
{
    // Every delay line and level oscillator runs the same unipolar waveform at the cabinet rate;
    // only their phases differ.
    for (cDspModDelayLineSimple* line : { &m_hornDelayA, &m_hornDelayB, &m_bassDelayA, &m_bassDelayB })
    {
        line->setSampleRate(m_rate);
        line->getLfo().setSampleRate(m_rate);
        line->setLfoType(kSuperFastSine);
        line->getLfo().setUnipolar(1);
    }
    for (cDspLfo* lfo : { &m_hornLevelA, &m_hornLevelB, &m_bassLevelA, &m_bassLevelB })
    {
        lfo->setSampleRate(m_rate);
        lfo->setType(kSuperFastSine);
        lfo->setUnipolar(1);
    }
    // Outputs A and B get different delay and level phases, so the two outputs do not swing
    // together.
    m_hornDelayA.setLfoPhase(kHalfTurn);
    m_bassDelayA.setLfoPhase(kHalfTurn);
    m_hornDelayB.setLfoPhase(kHalfPi);
    m_bassDelayB.setLfoPhase(kHalfPi);
    m_hornLevelA.setPhase(0.0f);
    m_bassLevelA.setPhase(0.0f);
    m_hornLevelB.setPhase(-kHalfPi);
    m_bassLevelB.setPhase(-kHalfPi);

    m_crossover.setSampleRate(m_rate);
    m_crossover.setFrequency(800.0f);
    for (cDspBiquadFilter* f : { &m_hornEq, &m_hornLowPass, &m_bassLowPass })
        f->setSampleRate(m_rate);
    m_hornEq.setCoefficients(6, m_hornEqFrequency, m_hornEqQ, m_hornEqGain);
    m_hornLowPass.setCoefficients(1, 5000.0f, 0.707f, 0.0f);
    m_bassLowPass.setCoefficients(1, 4000.0f, 0.707f, 0.0f);
    m_output.setSampleRate(m_rate);
    m_output.setTime(0.2f);
    m_output.setStartValue(0.0f);
    m_output.setTarget(0.0f);
    applySpeeds();
}

cDspRotarySpeaker4::~cDspRotarySpeaker4() = default;

void cDspRotarySpeaker4::setSwitch(int v) noexcept
{
    m_switch = v;
    m_output.setTarget(v != 0 ? 1.0f : 0.0f);
}

void cDspRotarySpeaker4::onRampsRecomputed() noexcept
{
    // At fast speed the delay depth and the horn's level swing are halved; the bass swing is 0.4
    // at either speed.
    const bool fast = isFast();
    m_hornDepthTarget = fast ? 0.001f : 0.002f;
    m_hornModulationTarget = fast ? 0.3f : 0.6f;
    m_bassDepthTarget = fast ? 0.001f : 0.002f;
    m_bassModulationTarget = 0.4f;
    const float hornCount = static_cast<float>(m_hornCount);
    const float bassCount = static_cast<float>(m_bassCount);
    // Each step spreads the distance to its target over the rotor's own ramp count, so depth and
    // swing arrive together with the speed: going fast over 100 updates moves horn depth down from
    // 0.002 by 0.00001 per update.
    m_hornDepthStep = (m_hornDepthTarget - m_hornDepth) / hornCount;
    m_hornModulationStep = (m_hornModulationTarget - m_hornModulation) / hornCount;
    m_bassDepthStep = (m_bassDepthTarget - m_bassDepth) / bassCount;
    m_bassModulationStep = (m_bassModulationTarget - m_bassModulation) / bassCount;
}

void cDspRotarySpeaker4::clearSound() noexcept
{
    m_crossover.reset();
    for (cDspBiquadFilter* filter : { &m_hornEq, &m_hornLowPass, &m_bassLowPass })
        filter->clearState();
    for (cDspModDelayLineSimple* line : { &m_hornDelayA, &m_hornDelayB, &m_bassDelayA, &m_bassDelayB })
        line->clearSamples();
}

void cDspRotarySpeaker4::reset() noexcept
{
    m_output.reset();
    m_crossover.reset();
    m_hornEq.reset();
    m_hornLowPass.reset();
    m_bassLowPass.reset();
    for (cDspModDelayLineSimple* line : { &m_hornDelayA, &m_hornDelayB, &m_bassDelayA, &m_bassDelayB })
        line->clear();
    for (cDspLfo* lfo : { &m_hornLevelA, &m_hornLevelB, &m_bassLevelA, &m_bassLevelB })
        lfo->reset();
    cDspRotarySpeakerBase::reset();
    // Depth and swing jump straight to their targets with no ramp left; applySpeeds then pushes
    // them out along with the speeds the base reset set.
    m_hornDepth = m_hornDepthTarget;
    m_hornModulation = m_hornModulationTarget;
    m_bassDepth = m_bassDepthTarget;
    m_bassModulation = m_bassModulationTarget;
    m_hornDepthStep = m_hornModulationStep = m_bassDepthStep = m_bassModulationStep = 0.0f;
    applySpeeds();
}

void cDspRotarySpeaker4::updateSpeed() noexcept
{
    // While a rotor's count is above 0, each call moves its speed, depth and swing one step and
    // counts down; once the count reaches 0 they hold.
    if (m_hornCount > 0)
    {
        stepRamp(m_hornSpeed, m_hornStep, m_hornTarget, m_hornCount);
        stepRamp(m_hornDepth, m_hornDepthStep, m_hornDepthTarget, m_hornCount);
        stepRamp(m_hornModulation, m_hornModulationStep, m_hornModulationTarget, m_hornCount);
        --m_hornCount;
    }
    if (m_bassCount > 0)
    {
        stepRamp(m_bassSpeed, m_bassStep, m_bassTarget, m_bassCount);
        stepRamp(m_bassDepth, m_bassDepthStep, m_bassDepthTarget, m_bassCount);
        stepRamp(m_bassModulation, m_bassModulationStep, m_bassModulationTarget, m_bassCount);
        --m_bassCount;
    }
    applySpeeds();
}

void cDspRotarySpeaker4::applySpeeds() noexcept
{
    m_hornDelayA.setLfoRate(m_hornSpeed);
    m_hornDelayB.setLfoRate(m_hornSpeed);
    m_hornLevelA.setFrequency(m_hornSpeed);
    m_hornLevelB.setFrequency(m_hornSpeed);
    m_hornDelayA.setDepth(m_hornDepth);
    m_hornDelayB.setDepth(m_hornDepth);
    m_bassDelayA.setLfoRate(m_bassSpeed);
    m_bassDelayB.setLfoRate(m_bassSpeed);
    m_bassLevelA.setFrequency(m_bassSpeed);
    m_bassLevelB.setFrequency(m_bassSpeed);
    m_bassDelayA.setDepth(m_bassDepth);
    m_bassDelayB.setDepth(m_bassDepth);
}

void cDspRotarySpeaker4::process(const float* in, float* outA, float* outB) noexcept
{
    const float x = *in;
    float low;
    float high;
    m_crossover.process(x, low, high);
    const float bassDry = m_bassLowPass.process(low);
    // The horn band is boosted, low-passed and scaled by m_hornInputGain. Both dry bands also go
    // into the output mix, not only into the delay lines.
    const float hornDry = m_hornLowPass.process(m_hornEq.process(high)) * m_hornInputGain;

    const float hornA = m_hornDelayA.process(hornDry);
    const float hornB = m_hornDelayB.process(hornDry);
    const float hm = m_hornModulation;
    // The level is 1 − hm + hm·v for oscillator value v: with a swing of 0.3, v = 0 gives 0.7 and
    // v = 1 gives 1, so a larger swing dips deeper.
    const float levelA = (1.0f - hm) + hm * m_hornLevelA.next();
    const float levelB = (1.0f - hm) + hm * m_hornLevelB.next();

    const float bassA = m_bassDelayA.process(bassDry);
    const float bassB = m_bassDelayB.process(bassDry);
    const float bm = m_bassModulation;
    const float bassLevelA = (1.0f - bm) + bm * m_bassLevelA.next();
    const float bassLevelB = (1.0f - bm) + bm * m_bassLevelB.next();

    // At fade value c each output is c times its mix plus (1 − c) times the input, so at c = 0
    // both outputs equal the input.
    const float c = m_output.tick();
    const float dry = (1.0f - c) * x;
    *outA = c * (0.5f * hornDry + 0.5f * levelA * hornA + 0.56f * bassDry + 0.56f * bassLevelA * bassA) + dry;
    *outB = c * (0.5f * hornDry + 0.5f * levelB * hornB + 0.56f * bassDry + 0.56f * bassLevelB * bassB) + dry;
}

void cDspRotarySpeaker4::stepSilentBlock() noexcept
{
    // Zeros are pushed through the delay lines and the oscillators advance one block, so both keep
    // their phase while silent blocks are skipped.
    for (cDspModDelayLineSimple* line : { &m_hornDelayA, &m_hornDelayB, &m_bassDelayA, &m_bassDelayB })
        for (int i = 0; i < kEngineBlockSize; ++i)
            line->process(0.0f);
    for (cDspLfo* lfo : { &m_hornLevelA, &m_hornLevelB, &m_bassLevelA, &m_bassLevelB })
        for (int i = 0; i < kEngineBlockSize; ++i)
            lfo->next();
}

bool cDspRotarySpeaker4::isSteady() const noexcept
{
    return cDspRotarySpeakerBase::isSteady() && m_output.isSteady();
}
