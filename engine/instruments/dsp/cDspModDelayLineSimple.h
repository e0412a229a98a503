#pragma once

#include "instruments/dsp/cDspLfo.h"

// Short LFO-modulated delay of the rotary speakers, on a fixed ring of 512 samples.
class cDspModDelayLineSimple : public cDspBase
{
public:
    static constexpr int kSize = 512;

    cDspModDelayLineSimple() noexcept;
    ~cDspModDelayLineSimple() override;

    void setDepth(float seconds) noexcept { m_depth = seconds; }
    void setLfoRate(float hz) noexcept;
    void setLfoType(int type) noexcept { m_lfo.setType(type); }
    void setLfoPhase(float radians) noexcept;
    // The ring is always 512 samples.
    void setMaxDelayTime(float) noexcept {}

    void clear() noexcept;
    // Forgets the samples only: the LFO keeps its phase.
    void clearSamples() noexcept;

    float process(float x) noexcept
    {
        float m;
        m_lfo.process(&m);
        m_buffer[m_write] = x;
        // Held to 1..511 writes back so the read never passes the newest sample or the ring.
        float d = m_depth * m * m_rate + 1.0f;
        d = d > 1.0f ? (d < 511.0f ? d : 511.0f) : 1.0f;
        const int n = static_cast<int>(d);
        const float t = d - static_cast<float>(n);
        const float y = (1.0f - t) * m_buffer[(m_write - n + 1) & (kSize - 1)]
                        + t * m_buffer[(m_write - n) & (kSize - 1)];
        m_write = (m_write + 1) & (kSize - 1);
        return y;
    }

    cDspLfo& getLfo() noexcept { return m_lfo; }

private:
    float m_depth = 0.0f;
    float m_buffer[kSize];
    int m_write = 0;
    cDspLfo m_lfo;
    int m_lfoMode = 1;
    float m_lfoRate = 1.0f;
    float m_lfoPhase = 0.0f;
};
