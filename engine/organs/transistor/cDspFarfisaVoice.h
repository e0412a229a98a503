#pragma once

#include <cstdint>

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoice.h"

// One free-running oscillator of the second transistor organ: a pulse on a grid of whole steps
// per period whose edges rise and fall through one-pole smoothing, DC-corrected, glided in gain
// and added into its output lines. The organ sets the levels of the five footage groups the
// oscillator sounds in; each output line takes the groups through its own weights (by default
// output line k carries group k). It runs as a "Polyphony" job until the organ removes it;
// nothing in it ever finishes on its own.
class cDspFarfisaVoice : public cDspVoice
{
public:
    static constexpr int kGroupCount = 5;
    // The bus line's eight lines and one more of the module's own.
    static constexpr int kLineCount = 9;
    // Time constants a one-pole smoother is given for a stated time.
    static constexpr double kDecayConstant = 5.0426553379615235;

    cDspFarfisaVoice() noexcept;
    ~cDspFarfisaVoice() override = default;

    int process(int threadIndex) noexcept override;
    int firstRun(int threadIndex) noexcept override;
    void reset() noexcept override;

    // Recomputes the step grid and the coefficients from the configuration, the tune and the
    // engine sample rate; the running position and step index stay, and the next block puts them
    // on the grid, so only the last of several updates between two blocks counts.
    void update() noexcept;
    // Renders one block into the kLineCount line blocks (null entries are skipped).
    void renderBlock(float* const* lines) noexcept;
    // How much of each footage group output line `line` carries.
    void setLineWeights(int line, const float (&weights)[kGroupCount]) noexcept;

    float m_frequency = 440.0f;
    // The engine rate the voice was built at, not the process-wide one an instance at another
    // rate may since have set.
    float m_engineRate = g_engineSampleRate;
    float m_duty = 0.5f;
    float m_riseConstant = 0.0f;
    float m_fallConstant = 0.0f;
    float m_gain = 1.0f;
    float m_polarity = 1.0f;
    float m_tune = 0.0f;
    // The footage groups' levels (16', 8', 4', 2 2/3', pedal), set by the organ.
    float m_groupLevels[kGroupCount] = {};
    // The output line beyond the bus line's eight; -1 for none.
    int m_lastLine = -1;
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

private:
    float m_weights[kLineCount][kGroupCount] = {
        { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
        { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },
    };
};
