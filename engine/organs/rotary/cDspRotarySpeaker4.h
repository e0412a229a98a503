/*
 * Declares a rotary cabinet model built on cDspRotarySpeakerBase. The base's setters and per-block
 * speed ramps call into this class through onRampsRecomputed and applySpeeds. Each delay depth and
 * level modulation is kept as a target, a current value and a per-block step, the same shape as
 * the base's speed ramps. This lets them move across blocks alongside the rotor speeds. The
 * crossover, delay lines, LFOs, filters and output fade are the per-sample parts that process and
 * stepSilentBlock run.
 */
#pragma once

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspCrossover.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"
#include "instruments/dsp/cDspModDelayLineSimple.h"
#include "organs/rotary/cDspRotarySpeakerBase.h"

// The lighter cabinet (rotary kind 1): an 800 Hz split, and per rotor and microphone the dry
// band plus one Doppler-delayed, level-modulated copy. The slow rotor modulates deeper than the
// fast one; the depths follow the speed ramps.
class cDspRotarySpeaker4 : public cDspRotarySpeakerBase
{
public:
    explicit cDspRotarySpeaker4(float sampleRate) noexcept;
    ~cDspRotarySpeaker4() override;

    void setSwitch(int v) noexcept override;
    void reset() noexcept override;
    void clearSound() noexcept override;
    void updateSpeed() noexcept override;
    void process(const float* in, float* outA, float* outB) noexcept override;
    void stepSilentBlock() noexcept override;
    bool isSteady() const noexcept override;

    float getHornDelayDepth() const noexcept { return m_hornDepth; }
    float getHornModulation() const noexcept { return m_hornModulation; }
    float getBassDelayDepth() const noexcept { return m_bassDepth; }
    float getBassModulation() const noexcept { return m_bassModulation; }

protected:
    // Called by the base's recompute after targets and ramp counts are fresh, so steps derived
    // here can use the same block counts.
    void onRampsRecomputed() noexcept override;
    void applySpeeds() noexcept override;

private:
    // Targets that the depth and modulation ramps head for; the current values below start equal
    // to them, so a new cabinet has nothing to ramp.
    float m_hornDepthTarget = 0.002f;
    float m_hornModulationTarget = 0.6f;
    float m_hornEqFrequency = 2000.0f;
    float m_hornEqGain = 12.0f;
    float m_hornEqQ = 2.0f;
    float m_hornInputGain = 1.0f;
    float m_bassDepthTarget = 0.002f;
    float m_bassModulationTarget = 0.4f;
    // Current values, which the getters report and the ramps move.
    float m_hornModulation = 0.6f;
    float m_bassModulation = 0.4f;
    float m_hornDepth = 0.002f;
    float m_bassDepth = 0.002f;
    // Per-block increments; zero until a ramp is recomputed.
    float m_hornModulationStep = 0.0f;
    float m_bassModulationStep = 0.0f;
    float m_hornDepthStep = 0.0f;
    float m_bassDepthStep = 0.0f;
    // Splits the input into the bands that the horn and bass paths take.
    cDspCrossover m_crossover;
    cDspModDelayLineSimple m_hornDelayA;
    cDspModDelayLineSimple m_hornDelayB;
    cDspLfo m_hornLevelA;
    cDspLfo m_hornLevelB;
    cDspLfo m_bassLevelA;
    cDspLfo m_bassLevelB;
    cDspBiquadFilter m_hornEq;
    cDspBiquadFilter m_hornLowPass;
    cDspBiquadFilter m_bassLowPass;
    cDspModDelayLineSimple m_bassDelayA;
    cDspModDelayLineSimple m_bassDelayB;
    cDspFade m_output;
};
