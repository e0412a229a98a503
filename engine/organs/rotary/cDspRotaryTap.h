#pragma once

#include "instruments/dsp/cDspTable.h"

// One sound path of a rotor in the detailed cabinet: a Doppler delay on a 512-sample ring, a
// beam level and a swept low-pass that follow the rotor's angle. Horn taps filter once, bass
// taps twice with a common pole.
class cDspRotaryTap
{
public:
    static constexpr int kRingSize = 512;

    cDspRotaryTap() noexcept;
    virtual ~cDspRotaryTap();

    // offset: the tap's angle in half-cycles of the rotor LFO; stages: 1 horn, 2 bass.
    void setup(float sampleRate, float depthSeconds, float gain, int exponent, float closedHz, float openHz,
               float offset, int stages) noexcept;
    // Rotor speed in rotations per second.
    void setSpeed(float hz) noexcept;
    void reset() noexcept;
    // Forgets what the ring and the filters hold; the rotor's angle stays.
    void clearSound() noexcept;
    float process(float x) noexcept
    {
        m_phase += m_increment;
        if (m_phase > 1.0f)
            m_phase -= 2.0f;
        float p = m_phase;
        if (m_offset != 0.0f)
        {
            p += m_offset;
            if (p > 1.0f)
                p -= 2.0f;
            else if (p < -1.0f)
                p += 2.0f;
        }
        const float ap = p < 0.0f ? -p : p;
        float y = 4.0f * p * (1.0f - ap);
        y = y + 0.225f * (y * (y < 0.0f ? -y : y) - y);
        const float h = 0.5f * y + 0.5f;

        m_ring[m_write] = x;
        // D writes back, 1 being the sample just written, held inside the ring.
        float d = (1.0f - h) * m_depthSamples + 1.0f;
        d = d < 1.0f ? 1.0f : (d > static_cast<float>(kRingSize - 1) ? static_cast<float>(kRingSize - 1) : d);
        const int k = static_cast<int>(d);
        const float f = d - static_cast<float>(k);
        const float delayed = m_ring[(m_write + 1 - k) & (kRingSize - 1)] * (1.0f - f) +
                              m_ring[(m_write - k) & (kRingSize - 1)] * f;
        m_write = (m_write + 1) & (kRingSize - 1);

        const float level = (1.0f - m_gain) + m_gain * power(h);
        const float pole = m_closedPole + h * h * (m_openPole - m_closedPole);
        float out = (1.0f - pole) * (level * delayed) + pole * m_state1;
        m_state1 = out;
        if (m_stages > 1)
        {
            out = (1.0f - pole) * out + pole * m_state2;
            m_state2 = out;
        }
        return out;
    }

    // The rotor turns on through samples of silence: the phase steps as process steps it and the
    // ring takes the zeros.
    void stepSilence(int samples) noexcept
    {
        for (int i = 0; i < samples; ++i)
        {
            m_phase += m_increment;
            if (m_phase > 1.0f)
                m_phase -= 2.0f;
            m_ring[m_write] = 0.0f;
            m_write = (m_write + 1) & (kRingSize - 1);
        }
    }

    float getOffset() const noexcept { return m_offset; }
    float getIncrement() const noexcept { return m_increment; }

private:
    float power(float h) const noexcept
    {
        float r = 1.0f;
        for (int i = 0; i < m_exponent; ++i)
            r *= h;
        return r;
    }

    float m_ring[kRingSize];
    int m_write = 0;
    float m_rate = 48000.0f;
    float m_phase = 0.0f;
    float m_increment = 0.0f;
    float m_offset = 0.0f;
    float m_depthSamples = 0.0f;
    float m_gain = 0.0f;
    int m_exponent = 1;
    float m_closedPole = 0.0f;
    float m_openPole = 0.0f;
    int m_stages = 1;
    float m_state1 = 0.0f;
    float m_state2 = 0.0f;
};
