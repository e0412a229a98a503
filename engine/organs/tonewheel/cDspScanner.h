#pragma once

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspDelayLine.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"
#include "instruments/dsp/cDspVcf.h"

// The tone-wheel organ's vibrato and chorus: a short delay swept by a 6.8894 Hz smooth LFO,
// a low-pass that darkens as the delay grows, a wet/dry mix and a high-shelf tone filter. Even
// types are vibrato, odd types chorus. A change of delay settings cross-fades between two taps
// over 0.2 s, so the pitch sweep never jumps.
class cDspScanner
{
public:
    static constexpr float kLfoRate = 6.8894f;
    static constexpr float kMaxDelay = 0.01f;

    cDspScanner();
    virtual ~cDspScanner();

    // Rebuilds every part at the rate with the default settings (allocates the delay line).
    void setSampleRate(float rate);

    void setup();
    void reset() noexcept;
    // Forgets what the delay and the filters hold; the sweep and the levels move on.
    void clearSound() noexcept;
    // 0..5; any other value gives a plain delay without sweep, dry signal or shelf.
    void setType(int type) noexcept;
    float process(float x) noexcept;
    // A block of silence for a resting organ: the sweep moves on and the delay takes the zeros;
    // the filters keep their state.
    void stepSilentBlock() noexcept;
    // No level fade and no tap change under way.
    bool isSteady() const noexcept
    {
        return !m_changed && m_tapState < 2 && m_wet.isSteady() && m_dry.isSteady() && m_crossfade.isSteady();
    }

    void setWetLevel(float gain) noexcept { m_wet.setTarget(gain); }
    void setDryLevel(float gain) noexcept { m_dry.setTarget(gain); }
    void setMaxDelayTime(float seconds) { m_delay.setMaxDelayTime(seconds); }
    void setDelayTime(float seconds) noexcept
    {
        m_baseDelay = seconds;
        m_changed = true;
    }
    void setDepth(float seconds) noexcept
    {
        m_depth = seconds;
        m_changed = true;
    }
    void setModulation(bool on) noexcept
    {
        m_modulation = on ? 1.0f : 0.0f;
        m_changed = true;
    }
    void setRate(float hz) noexcept { m_lfo.setFrequency(hz); }
    void setPhase(float radians) noexcept { m_lfo.setPhase(radians); }
    void setCrossfadeTime(float seconds) noexcept { m_crossfade.setTime(seconds); }

    int getTapState() const noexcept { return m_tapState; }
    float getDepth() const noexcept { return m_depth; }
    const cDspFade& getWet() const noexcept { return m_wet; }
    const cDspFade& getDry() const noexcept { return m_dry; }
    float getShelfGain() const noexcept { return m_shelfGain; }

private:
    struct Tap
    {
        float base = 0.0f;
        float depth = 0.0f;
    };
    float read(const Tap& tap, float y) const noexcept { return m_delay.readCubicTime(tap.base + tap.depth * y); }
    void setTone(float gainDb) noexcept;

    cDspFade m_wet;
    cDspFade m_dry;
    float m_baseDelay = 0.0f;
    float m_depth = 0.00029f;
    float m_modulation = 1.0f;
    Tap m_tapA;
    Tap m_tapB;
    int m_tapState = 0;
    bool m_changed = false;
    cDspFade m_crossfade;
    cDspDelayLine m_delay;
    cDspLfo m_lfo;
    cDspVcf m_sweep;
    cDspBiquadFilter m_tone;
    float m_shelfGain = 2.0f;
};
