#pragma once

#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspDelayLine.h"

// Delay whose length changes by a 0.2 s crossfade between two taps, so a new delay time never
// clicks. A change requested during a crossfade waits until that crossfade has ended.
class cDspDelayLineIntp : public cDspBase
{
public:
    cDspDelayLineIntp();
    ~cDspDelayLineIntp() override;

    void setMaxDelayTime(float seconds) { m_line.setMaxDelayTime(seconds); }
    void setDelayTime(float seconds) noexcept;
    int getDelaySamples() const noexcept { return m_line.getDelaySamples(); }
    int getSize() const noexcept { return m_line.getSize(); }
    float getDelayTime() const noexcept { return m_line.getDelayTime(); }

    void clear() noexcept;

    // Writes x, then reads D writes back: the shortest delay returns the sample just written.
    float process(float x) noexcept
    {
        m_line.write(x);
        return read();
    }

    // For feedback loops that need the delayed sample before writing: read, then write. Read
    // before the write, the output lies D samples behind the input (one sample at the least).
    void write(float x) noexcept { m_line.write(x); }

    // Steps the crossfade and returns the tap mix D writes back.
    float read() noexcept
    {
        const float c = m_fade.tick();
        const float a = m_line.tap(m_tapA);
        const float b = m_line.tap(m_tapB);
        float y;
        switch (m_state)
        {
        case 0:
            y = a;
            if (m_changed)
            {
                m_changed = false;
                m_tapB = m_requested;
                m_state = 2;
                m_fade.setTarget(1.0f);
            }
            break;
        case 1:
            y = b;
            if (m_changed)
            {
                m_changed = false;
                m_tapA = m_requested;
                m_state = 3;
                m_fade.setTarget(0.0f);
            }
            break;
        case 2:
            y = c * b + (1.0f - c) * a;
            if (c > 0.995f)
                m_state = 1;
            break;
        default:
            y = c * b + (1.0f - c) * a;
            if (c < 0.005f)
                m_state = 0;
            break;
        }
        return y;
    }

    int getState() const noexcept { return m_state; }

private:
    cDspDelayLine m_line;
    cDspFade m_fade;
    int m_state = 0;
    bool m_changed = false;
    int m_requested = 0;
    int m_tapA = 0;
    int m_tapB = 0;
};
