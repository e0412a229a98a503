/*
 * Generates one organ oscillator as a stepped pulse and adds it into up to nine mixer lines.
 * update turns frequency, tune, duty and edge constants into a grid of whole steps per period plus
 * smoothing coefficients. reset places the phase from m_phaseSamples so the oscillator seems to
 * have run since its engine's count began. process looks up the bus line's eight lines and the
 * optional last line, then renderBlock mixes the footage-group levels through each line's weights
 * and writes the waveform.
 */
#include "organs/transistor/cDspFarfisaVoice.h"

#include <cmath>

#include "core/audio/cAudioProcessorThread.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/runtime/EngineConfig.h"

cDspFarfisaVoice::cDspFarfisaVoice() noexcept = default;

// Example at 48 kHz, 440 Hz, duty 0.5: 109 steps per period, 55 of them high, and an increment of
// 440 / (48000 / 109) ≈ 0.99917 steps per sample.
void cDspFarfisaVoice::update() noexcept
{
    const float sr = m_engineRate;
    // The tune is in semitones: 12 doubles the frequency.
    const float f = m_frequency * std::pow(2.0f, m_tune / 12.0f);
    const double highTime = static_cast<double>(m_duty) / f;
    const double lowTime = (1.0 - static_cast<double>(m_duty)) / f;
    // An edge constant of 0 yields a coefficient of 1, so that edge jumps to its target in a
    // single step.
    m_riseCoefficient = static_cast<float>(1.0 / ((highTime * m_riseConstant * sr) / kDecayConstant + 1.0));
    m_fallCoefficient = static_cast<float>(1.0 / ((lowTime * m_fallConstant * sr) / kDecayConstant + 1.0));
    m_gainCoefficient = static_cast<float>(1.0 / (sr * 0.003 / kDecayConstant + 1.0));
    // Zero at duty 0.5; duty 0.704 gives (1.408 - 1) * 1.25 = 0.51.
    m_dcOffset = (2.0f * m_duty - 1.0f) * 1.25f;
    // At least one step per period, whatever the frequency.
    m_periodSteps = f > 0.0f ? static_cast<int32_t>(std::lround(sr / f)) : 1;
    if (m_periodSteps < 1)
        m_periodSteps = 1;
    m_highSteps = static_cast<int32_t>(std::lround(m_duty * static_cast<float>(m_periodSteps)));
    // Because the step count is rounded, the increment differs slightly from one step per sample
    // so that periodSteps steps still span exactly one period of f.
    m_stepIncrement = static_cast<double>(f) / (static_cast<double>(sr) / m_periodSteps);
}

void cDspFarfisaVoice::reset() noexcept
{
    cDspVoice::reset();
    // With 1000 samples and the 440 Hz grid: b = 999.17, step 999 mod 109 = 18, position 18.17.
    const double b = static_cast<double>(m_phaseSamples) * m_stepIncrement;
    const double whole = std::floor(b);
    m_stepIndex = static_cast<int32_t>(std::fmod(whole, static_cast<double>(m_periodSteps)));
    m_position = (b - whole) + m_stepIndex;
    // The waveform starts at 0 and the gain at 0, so a new voice glides in rather than clicking.
    m_current = 0.0f;
    m_previous = 0.0f;
    m_smoothedGain = 0.0f;
}

int cDspFarfisaVoice::firstRun(int) noexcept
{
    return m_finished ? 1 : 0;
}

void cDspFarfisaVoice::setLineWeights(int line, const float (&weights)[kGroupCount]) noexcept
{
    if (line < 0 || line >= kLineCount)
        return;
    for (int g = 0; g < kGroupCount; ++g)
        m_weights[line][g] = weights[g];
}

void cDspFarfisaVoice::renderBlock(float* const* lines) noexcept
{
    // The groups' levels are read once a block: the organ changes them between blocks.
    float levels[kLineCount];
    for (int k = 0; k < kLineCount; ++k)
    {
        levels[k] = 0.0f;
        for (int g = 0; g < kGroupCount; ++g)
            levels[k] += m_weights[k][g] * m_groupLevels[g];
    }
    // The grid of the last update before this block takes the running step: several updates
    // between two blocks (a stream of bends) leave the place the last alone would have left.
    if (m_stepIndex >= m_periodSteps)
    {
        m_position -= m_stepIndex;
        m_stepIndex %= m_periodSteps;
        m_position += m_stepIndex;
    }
    for (int n = 0; n < kEngineBlockSize; ++n)
    {
        m_position += m_stepIncrement;
        auto i = static_cast<int32_t>(m_position);
        const float frac = static_cast<float>(m_position - i);
        // Every whole step passed this sample moves the level one smoothing step toward +1 on the
        // high part of the period or -1 on the low part; on wrapping, the index, i and position
        // all drop by one period together.
        while (i >= m_stepIndex)
        {
            if (++m_stepIndex >= m_periodSteps)
            {
                m_stepIndex -= m_periodSteps;
                i -= m_periodSteps;
                m_position -= m_periodSteps;
            }
            m_previous = m_current;
            if (m_stepIndex < m_highSteps)
                m_current += (1.0f - m_current) * m_riseCoefficient;
            else
                m_current += (-1.0f - m_current) * m_fallCoefficient;
        }
        // Linear interpolation between the last two step levels by the sample's fraction of a
        // step.
        const float s = m_previous * (1.0f - frac) + m_current * frac;
        m_smoothedGain += (m_gain - m_smoothedGain) * m_gainCoefficient;
        const float out = (s - m_dcOffset) * m_smoothedGain * m_polarity;
        for (int k = 0; k < kLineCount; ++k)
            if (lines[k] != nullptr)
                lines[k][n] += levels[k] * out;
    }
    m_renderedSamples += kEngineBlockSize;
}

int cDspFarfisaVoice::process(int threadIndex) noexcept
{
    // Nothing is rendered without a mixer buffer or with any bus line unassigned; the call returns
    // 1.
    if (m_mixerBuffer == nullptr)
        return 1;
    for (int k = 0; k < cDspBusLine::kLineCount; ++k)
        if (m_busLine.m_line[k] == -1)
            return 1;
    float* lines[kLineCount] = {};
    for (int k = 0; k < kLineCount; ++k)
    {
        const int number = k < cDspBusLine::kLineCount ? m_busLine.m_line[k] : m_lastLine;
        // The last line is the module's own; without it the voice still sounds on the others.
        if (number == -1)
            continue;
        cBlockBuffer* block = m_mixerBuffer->getThreadLine(number, threadIndex, 0);
        // A missing block on any line stops the whole block before rendering.
        if (block == nullptr)
            return 1;
        lines[k] = block->beginWrite();
    }
    renderBlock(lines);
    return m_finished ? 1 : 0;
}
