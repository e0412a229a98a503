#pragma once

#include "instruments/cDspLfo.h"

// One-pole low-pass whose cutoff sweeps between two frequencies; the user derives the sweep
// value 0..1 from the embedded LFO.
class cDspVcf : public cDspBase
{
public:
    cDspVcf() noexcept;
    ~cDspVcf() override;

    void setSweepRange(float lowHz, float highHz) noexcept;
    void setLfoRate(float hz) noexcept;
    void setLfoType(int type) noexcept;
    void setLfoPhase(float radians) noexcept;

    // sweep: 0 puts the pole at the low frequency, 1 at the high one.
    float process(float x, float sweep) noexcept
    {
        const float c = m_base + m_range * sweep;
        m_state = (1.0f + c) * x - c * m_state;
        return m_state;
    }

    void reset() noexcept;

    cDspLfo& getLfo() noexcept { return m_lfo; }
    float getBase() const noexcept { return m_base; }
    float getRange() const noexcept { return m_range; }

private:
    float m_base = 0.0f;
    float m_range = 0.0f;
    float m_state = 0.0f;
    cDspLfo m_lfo;
    int m_lfoMode = 1;
    float m_lfoRate = 1.0f;
    float m_lfoPhase = 0.0f;
};
