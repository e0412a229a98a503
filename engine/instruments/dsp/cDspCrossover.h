#pragma once

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspLR4Filter.h"

// Band split: a second-order Butterworth low band and a fourth-order high band of one input.
class cDspCrossover : public cDspBase
{
public:
    cDspCrossover() noexcept;
    ~cDspCrossover() override;

    cDspCrossover(const cDspCrossover&) = default;
    cDspCrossover& operator=(const cDspCrossover&) = default;

    void setSampleRate(float rate) noexcept override;
    void setFrequency(float frequency) noexcept;

    void process(float x, float& low, float& high) noexcept
    {
        low = m_low.process(x);
        high = m_high.process(x);
    }

    void reset() noexcept;

private:
    cDspBiquadFilter m_low;
    cDspLR4Filter m_high;
};
