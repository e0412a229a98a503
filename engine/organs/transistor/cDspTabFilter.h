#pragma once

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspFirstOrderFilter.h"

// One tab's voice colour of the second transistor organ: up to three biquads then up to three
// first-order filters in series, and the tab's switch gain. Every chain runs whether its tab
// is on or not, so switching a tab is click-free.
class cDspTabFilter
{
public:
    static constexpr int kMaxStages = 3;
    struct Stage
    {
        unsigned type = 0; // 0: stage unused
        float frequency = 1000.0f;
        float q = 0.707f;
        float gainDb = 0.0f;
    };

    cDspTabFilter() = default;
    virtual ~cDspTabFilter() = default;

    void setup(const Stage (&biquads)[kMaxStages], const Stage (&firstOrders)[kMaxStages], float mixGain) noexcept;
    void setBiquad(int index, const Stage& stage) noexcept;
    void setSwitch(bool on) noexcept { m_gain.setTarget(on ? 1.0f : 0.0f); }
    void reset() noexcept;
    // Forgets the filters' signal; the switch and any glide go on.
    void clearSound() noexcept
    {
        for (int i = 0; i < m_biquadCount; ++i)
            m_biquads[i].clearState();
        for (int i = 0; i < m_firstOrderCount; ++i)
            m_firstOrders[i].clearState();
    }
    float process(float x) noexcept { return filter(x) * m_gain.tick() * m_mixGain; }
    // The chain's filters alone, without the switch and mix gains.
    float filter(float x) noexcept
    {
        for (int i = 0; i < m_biquadCount; ++i)
            x = m_biquads[i].process(x);
        for (int i = 0; i < m_firstOrderCount; ++i)
            x = m_firstOrders[i].process(x);
        return x;
    }
    float getGainTarget() const noexcept { return m_gain.getTarget(); }

private:
    cDspBiquadFilter m_biquads[kMaxStages];
    cDspFirstOrderFilter m_firstOrders[kMaxStages];
    int m_biquadCount = 0;
    int m_firstOrderCount = 0;
    float m_mixGain = 1.0f;
    cDspFade m_gain;
};
