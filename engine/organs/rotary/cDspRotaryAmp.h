#pragma once

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspBiquadFilterStatic.h"
#include "instruments/dsp/cDspFade.h"

// The valve amplifier between an organ's effect chain and its rotary speaker: band limit,
// arctangent drive, two-stage tone low-pass, low and high shelves and an output level, faded
// in and out against the untouched input by its switch.
class cDspRotaryAmp
{
public:
    static constexpr int kDriveSteps = 101;

    cDspRotaryAmp() noexcept;
    virtual ~cDspRotaryAmp();

    // Builds every part at the rate and applies the construction values.
    void setup(float sampleRate) noexcept;
    void reset() noexcept;
    // Forgets the filters' state; the switch, the level and the glides stay where they are.
    void clearSound() noexcept;
    // in and out may be the same sample.
    void process(const float* in, float* out) noexcept
    {
        const float x = *in;
        if (m_bypassed)
        {
            // Switched off and faded out: the input passes as the mix below would pass it.
            // The level ramp keeps moving so a later switch-on fades in from where it would.
            m_outputGain.tick();
            if (m_switch.getTarget() == 0.0f)
            {
                *out = x;
                return;
            }
            m_bypassed = false;
        }
        const float a = m_inputFilter.process(x);
        const float gain = m_outputGain.tick();
        float b = fastAtan(m_driveGain * a) * m_driveNormaliser * gain;
        b = m_tone1.process(b);
        b = m_tone2.process(b);
        b = m_lowShelf.process(b);
        b = m_highShelf.process(b);
        const float s = m_switch.tick();
        *out = s * b + (1.0f - s) * x;
        if (s < kBypassBelow && m_switch.getTarget() == 0.0f && !isGliding())
            bypass();
    }

    // Parameters as the organ modules send them; each clamps and logs.
    void setAmpPrmSwitch(int v) noexcept;
    void setAmpPrmDrive(int v) noexcept;
    void setAmpPrmTone(int v) noexcept;
    void setAmpPrmLevel(int v) noexcept;
    void setAmpPrmLowFreq(int v) noexcept;
    void setAmpPrmLowGain(int v) noexcept;
    void setAmpPrmHighFreq(int v) noexcept;
    void setAmpPrmHighGain(int v) noexcept;

    // Physical values, without logging.
    void setSwitch(bool on) noexcept { m_switch.setTarget(on ? 1.0f : 0.0f); }
    void setDriveGain(float gain) noexcept;
    void setDriveCompensation(float compensation) noexcept;
    void setLevel(float level) noexcept;
    void setToneFrequency(float hz) noexcept;
    void setLowShelf(float hz, float db) noexcept;
    void setHighShelf(float hz, float db) noexcept;

    static float driveTable(int index) noexcept;
    static float compensationTable(int index) noexcept;

    float getDriveGain() const noexcept { return m_driveGain; }
    float getDriveCompensation() const noexcept { return m_driveCompensation; }
    float getLevel() const noexcept { return m_level; }
    float getToneFrequency() const noexcept { return m_toneFrequency; }
    float getLowShelfFrequency() const noexcept { return m_lowShelfFrequency; }
    float getLowShelfGain() const noexcept { return m_lowShelfGain; }
    float getHighShelfFrequency() const noexcept { return m_highShelfFrequency; }
    float getHighShelfGain() const noexcept { return m_highShelfGain; }
    const cDspFade& getSwitch() const noexcept { return m_switch; }
    const cDspFade& getOutputGain() const noexcept { return m_outputGain; }
    bool isBypassed() const noexcept { return m_bypassed; }
    // No fade and no filter glide under way.
    bool isSteady() const noexcept { return m_switch.isSteady() && m_outputGain.isSteady() && !isGliding(); }

private:
    // Below this the faded-out amplifier adds less than -120 dB of its own signal.
    static constexpr float kBypassBelow = 1e-6f;

    static float fastAtan(float x) noexcept;
    // The switch has settled at 0 and no filter setting is still gliding: the chain stops, its
    // filters wait at rest and start from rest when the switch comes on again.
    void bypass() noexcept;
    bool isGliding() const noexcept
    {
        return m_tone1.getRampCount() > 0 || m_tone2.getRampCount() > 0 || m_lowShelf.getRampCount() > 0
            || m_highShelf.getRampCount() > 0;
    }
    void updateOutputGain() noexcept { m_outputGain.setTarget(m_level * m_driveCompensation); }

    float m_driveGain = 25.0f;
    float m_driveNormaliser = 0.6532457f;
    float m_level = 1.0f;
    float m_driveCompensation = 0.25f;
    cDspBiquadFilterStatic m_inputFilter;
    cDspBiquadFilter m_tone1;
    cDspBiquadFilter m_tone2;
    cDspBiquadFilter m_lowShelf;
    cDspBiquadFilter m_highShelf;
    cDspFade m_outputGain;
    cDspFade m_switch;
    bool m_bypassed = false;
    float m_toneFrequency = 5000.0f;
    float m_lowShelfFrequency = 200.0f;
    float m_lowShelfGain = 0.0f;
    float m_highShelfFrequency = 1000.0f;
    float m_highShelfGain = 0.0f;
};
