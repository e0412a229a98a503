#pragma once

#include "instruments/dsp/cDspAllPassFilter.h"
#include "instruments/dsp/cDspLpfCombFilter.h"

// The reverbs' stereo tank: eight damped combs with alternating output signs in parallel, then
// four all-passes in series, per side; lengths tuned at 44100 Hz and scaled to the rate, the
// right side 23 samples longer. The buffers are made by the constructor.
class cDspReverbTank : public cDspBase
{
public:
    static constexpr int kCombCount = 8;
    static constexpr int kAllPassCount = 4;
    static constexpr int kStereoSpread = 23;

    cDspReverbTank();
    ~cDspReverbTank() override;

    // Every comb: its loop gain (room size) and the share of the low-pass state it keeps.
    void setFeedbackAndDamping(float feedback, float damping) noexcept;
    void clear() noexcept;

    // One sample of the mono tank input; left and right receive the two sides.
    void process(float x, float& left, float& right) noexcept
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int k = 0; k < kCombCount; k += 2)
        {
            l += m_combLeft[k].process(x);
            r += m_combRight[k].process(x);
            l -= m_combLeft[k + 1].process(x);
            r -= m_combRight[k + 1].process(x);
        }
        for (int k = 0; k < kAllPassCount; ++k)
        {
            l = m_allPassLeft[k].process(l);
            r = m_allPassRight[k].process(r);
        }
        left = l;
        right = r;
    }

    int getCombDelaySamples(int channel, int index) const noexcept;
    int getAllPassDelaySamples(int channel, int index) const noexcept;

private:
    cDspLpfCombFilter m_combLeft[kCombCount];
    cDspLpfCombFilter m_combRight[kCombCount];
    cDspAllPassFilter m_allPassLeft[kAllPassCount];
    cDspAllPassFilter m_allPassRight[kAllPassCount];
};
