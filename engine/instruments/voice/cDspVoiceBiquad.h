#pragma once

#include "instruments/voice/cDspVoiceRate.h"

#include <cstdint>

// The sample voice's filter: a cookbook biquad (transposed direct form II) whose coefficients
// glide over 128 samples to each new setting, so moving cutoffs do not click.
class cDspVoiceBiquad : public cDspVoiceRate
{
public:
    enum Type
    {
        kPassThrough = 0,
        kLowPass = 1,
        kHighPass = 2,
        kBandPass = 3,
        kNotch = 4,
        kAllPass = 5,
        kPeaking = 6,
        kLowShelf = 7,
        kHighShelf = 8
    };

    // Builds the process-wide sine and cosine table of the coefficients, once (an engine starting
    // does, on its host's thread, so no audio thread builds it on a first use).
    static void buildTables() noexcept;

    static constexpr int kRampLength = 128;

    cDspVoiceBiquad() noexcept;

    // New target coefficients reached over 128 samples; types 0 and above 8 pass through.
    void setCoefficients(uint32_t type, float frequency, float q, float gainDb) noexcept;

    // Jumps to the targets and clears the state: the first block of a note.
    void snap() noexcept
    {
        m_b0 = m_targetB0;
        m_b1 = m_targetB1;
        m_b2 = m_targetB2;
        m_a1 = m_targetA1;
        m_a2 = m_targetA2;
        m_startB0 = m_b0;
        m_startB1 = m_b1;
        m_startB2 = m_b2;
        m_startA1 = m_a1;
        m_startA2 = m_a2;
        m_state1 = 0.0f;
        m_state2 = 0.0f;
        m_rampCount = 0;
    }

    float process(float x) noexcept
    {
        if (m_rampCount > 0)
        {
            const int32_t k = kRampLength - --m_rampCount;
            m_b0 = glide(m_startB0, m_stepB0, k);
            m_b1 = glide(m_startB1, m_stepB1, k);
            m_b2 = glide(m_startB2, m_stepB2, k);
            m_a1 = glide(m_startA1, m_stepA1, k);
            m_a2 = glide(m_startA2, m_stepA2, k);
        }
        const float y = m_b0 * x + m_state1;
        m_state1 = m_b1 * x + m_state2 - m_a1 * y;
        m_state2 = m_b2 * x - m_a2 * y;
        return y;
    }

    // A coefficient k steps (1 .. kRampLength) into a glide. The steps keep 17 significant bits,
    // so k * step is exact and every form of the filter (one sample at a time, fused, vector) gets
    // the same coefficients whatever order it works them out in.
    static float glide(float start, float step, int32_t k) noexcept { return start + static_cast<float>(k) * step; }

    // Q whose resonance peak is the given gain in dB; 1/sqrt(2) for 0 dB and below.
    static float resonanceToQ(float db) noexcept;

    float m_targetB0 = 1.0f, m_targetB1 = 0.0f, m_targetB2 = 0.0f, m_targetA1 = 0.0f, m_targetA2 = 0.0f;
    float m_state1 = 0.0f, m_state2 = 0.0f;
    float m_b0 = 1.0f, m_b1 = 0.0f, m_b2 = 0.0f, m_a1 = 0.0f, m_a2 = 0.0f;
    float m_stepB0 = 0.0f, m_stepB1 = 0.0f, m_stepB2 = 0.0f, m_stepA1 = 0.0f, m_stepA2 = 0.0f;
    // The coefficients where the glide began.
    float m_startB0 = 1.0f, m_startB1 = 0.0f, m_startB2 = 0.0f, m_startA1 = 0.0f, m_startA2 = 0.0f;
    int32_t m_rampCount = 0;
};
