#pragma once

#include <cstdint>

#include "instruments/voice/cDspVoice.h"

// One free-running oscillator of the second transistor organ: a pulse on a grid of whole steps
// per period whose edges rise and fall through one-pole smoothing, DC-corrected, glided in gain
// and added into five mixer lines (the organ's footage groups), each with its own level. It runs
// as a "Polyphony" job until the organ removes it; nothing in it ever finishes on its own.
class cDspFarfisaVoice : public cDspVoice
{
public:
    static constexpr int kLineCount = 5;
    // Time constants a one-pole smoother is given for a stated time.
    static constexpr double kDecayConstant = 5.0426553379615235;

    cDspFarfisaVoice() noexcept;
    ~cDspFarfisaVoice() override = default;

    int process(int threadIndex) noexcept override;
    int firstRun(int threadIndex) noexcept override;
    void reset() noexcept override;

    // Recomputes the step grid and the coefficients from the configuration, the tune and the
    // engine sample rate; the running position and step index stay.
    void update() noexcept;
    // Renders one block into the five line blocks (null entries are skipped).
    void renderBlock(float* const* lines) noexcept;

    float m_frequency = 440.0f;
    float m_duty = 0.5f;
    float m_riseConstant = 0.0f;
    float m_fallConstant = 0.0f;
    float m_gain = 1.0f;
    float m_polarity = 1.0f;
    float m_tune = 0.0f;
    float m_lineLevels[kLineCount] = {};
    // Its engine's "Polyphony" sample count when the voice was posted: reset places the phase
    // as if the oscillator had run all along.
    uint32_t m_phaseSamples = 0;

    float m_riseCoefficient = 1.0f;
    float m_fallCoefficient = 1.0f;
    float m_dcOffset = 0.0f;
    int32_t m_highSteps = 1;
    int32_t m_periodSteps = 1;
    double m_stepIncrement = 1.0;
    float m_gainCoefficient = 1.0f;

    int32_t m_stepIndex = 0;
    double m_position = 0.0;
    float m_current = 0.0f;
    float m_previous = 0.0f;
    float m_smoothedGain = 0.0f;
};
