/*
 * Reads the delay line at two taps, A and B, each placed at delay plus LFO value times depth, and
 * crossfades between them with m_delayFade. m_state 0 plays A, 1 plays B, 2 fades A to B and 3
 * fades B to A. The setters only store the request and raise m_changed. process takes a request
 * only in state 0 or 1, by loading it into the idle tap and starting the fade. A request made
 * during a fade therefore waits until the fade ends.
 */
#pragma once

#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspDelayLine.h"
#include "instruments/dsp/cDspLfo.h"

// LFO-modulated delay with dry, wet and feedback level ramps (chorus, flanger, vibrato and
// the rotary effects). Delay, depth and modulation changes switch taps by crossfade.
class cDspModDelayLineIntp : public cDspBase
{
public:
    cDspModDelayLineIntp();
    ~cDspModDelayLineIntp() override;

    void setDelayTime(float seconds) noexcept;
    void setDepth(float seconds) noexcept;
    void setModulationEnabled(bool on) noexcept;

    void setDryLevel(float gain) noexcept { m_dry.setTarget(gain); }
    void setWetLevel(float gain) noexcept { m_wet.setTarget(gain); }
    void setFeedback(float gain) noexcept { m_feedback.setTarget(gain); }

    void setMaxDelayTime(float seconds) { m_line.setMaxDelayTime(seconds); }
    void setLfoRate(float hz) noexcept;
    void setLfoType(int type) noexcept { m_lfo.setType(type); }
    void setLfoPhase(float radians) noexcept;
    void setDelayFadeTime(float seconds) noexcept { m_delayFade.setTime(seconds); }

    void clear() noexcept;
    // Forgets the samples only: the LFO, the levels and the delay glide go on.
    void clearSamples() noexcept { m_line.clear(); }

    // One sample: delayed is the delay line's read, output the dry/wet mix.
    void process(float x, float& delayed, float& output) noexcept
    {
        // The LFO and the crossfade both advance once per sample, whatever the state.
        float m;
        m_lfo.process(&m);
        const float c = m_delayFade.tick();
        // With delay 0.01 s, depth 0.002 s and m 0.5, tap A reads 0.011 s back.
        const float rA = m_line.readCubicTime(m * m_depthA + m_delayA);
        float y;
        switch (m_state)
        {
        case 0:
            y = rA;
            // The idle tap B takes the new delay and depth, and the fade then rises toward 1 to
            // bring B in.
            if (m_changed)
            {
                m_changed = false;
                m_delayB = m_requested;
                m_depthB = m_depth * m_modulation;
                m_state = 2;
                m_delayFade.setTarget(1.0f);
            }
            break;
        case 1:
            y = m_line.readCubicTime(m * m_depthB + m_delayB);
            if (m_changed)
            {
                m_changed = false;
                m_delayA = m_requested;
                m_depthA = m_depth * m_modulation;
                m_state = 3;
                m_delayFade.setTarget(0.0f);
            }
            break;
        default:
        {
            const float rB = m_line.readCubicTime(m * m_depthB + m_delayB);
            // c comes from the tick before the state changed, so the first faded sample still
            // plays almost all of the old tap.
            y = (1.0f - c) * rA + c * rB;
            // The fade is treated as finished once it is within 0.005 of its target, and only the
            // tap now heard stays active.
            if (m_state == 2 && c > 0.995f)
                m_state = 1;
            else if (m_state == 3 && c < 0.005f)
                m_state = 0;
            break;
        }
        }
        const float f = m_feedback.tick();
        // The write comes after the reads, so even a zero delay reads older samples; flushTiny
        // keeps decaying feedback out of the subnormal range.
        m_line.write(flushTiny(x + f * y));
        const float d = m_dry.tick();
        const float w = m_wet.tick();
        delayed = y;
        output = d * x + w * y;
    }

    float process(float x) noexcept
    {
        float delayed, output;
        process(x, delayed, output);
        return output;
    }

    int getState() const noexcept { return m_state; }
    cDspLfo& getLfo() noexcept { return m_lfo; }

private:
    cDspFade m_wet;
    cDspFade m_dry;
    cDspFade m_feedback;
    float m_requested = 0.0f;
    float m_delayA = 0.0f;
    float m_delayB = 0.0f;
    float m_depth = 0.0f;
    float m_modulation = 1.0f;
    float m_depthA = 0.0f;
    float m_depthB = 0.0f;
    cDspDelayLine m_line;
    cDspLfo m_lfo;
    float m_lfoRate = 1.0f;
    float m_lfoPhase = 0.0f;
    cDspFade m_delayFade;
    bool m_changed = false;
    int m_state = 0;
};
