#pragma once

#include "instruments/dsp/cDspBase.h"

// First-order high-pass that removes the DC offset of a signal (the effect modules use 30 Hz).
class cDspDCCut : public cDspBase
{
public:
    cDspDCCut() noexcept;
    ~cDspDCCut() override;

    cDspDCCut(const cDspDCCut&) = default;
    cDspDCCut& operator=(const cDspDCCut&) = default;

    void setFrequency(float frequency) noexcept;

    float process(float x) noexcept
    {
        const float y = m_b0 * x + m_s;
        m_s = m_b1 * x - m_a1 * y;
        return y;
    }

    void clear() noexcept { m_s = 0.0f; }

private:
    float m_b0 = 1.0f;
    float m_b1 = 0.0f;
    float m_a1 = 0.0f;
    float m_s = 0.0f;
};
