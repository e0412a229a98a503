#pragma once

#include "instruments/dsp/cDspLfo.h"

// The swept cutoff shared by the one-pole sweep filters: the pole coefficients of the two end
// frequencies and the embedded LFO the user derives the sweep value 0..1 from.
class cDspVcfSweep : public cDspBase
{
public:
    cDspVcfSweep() noexcept;
    ~cDspVcfSweep() override;

    void setSweepRange(float lowHz, float highHz) noexcept;
    void setLfoRate(float hz) noexcept;
    void setLfoType(int type) noexcept;
    void setLfoPhase(float radians) noexcept;

    cDspLfo& getLfo() noexcept { return m_lfo; }
    float getBase() const noexcept { return m_base; }
    float getRange() const noexcept { return m_range; }

protected:
    // sweep: 0 gives the pole of the low frequency, 1 the one of the high frequency.
    float getCoefficient(float sweep) const noexcept { return m_base + m_range * sweep; }

    cDspLfo m_lfo;

private:
    float m_base = 0.0f;
    float m_range = 0.0f;
    int m_lfoMode = 1;
    float m_lfoRate = 1.0f;
    float m_lfoPhase = 0.0f;
};
