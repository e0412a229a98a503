#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspModDelayLineIntp.h"
#include "organs/rotary/cDspRotaryAmp.h"
#include "organs/rotary/cDspRotaryCabinets.h"

class cBlockBuffer;

// The output chain both transistor organ modules share: vibrato/chorus, expression with its
// floor, amplifier, rotary speaker, and the main and send lines.
class cDspTransistorOutput
{
public:
    static constexpr int kVibratoTypes = 6;
    static constexpr float kVibratoRate = 6.1273f;

    explicit cDspTransistorOutput(float speakerLevel);
    virtual ~cDspTransistorOutput() = default;

    void reset() noexcept;
    // A module's block: its input lines' samples (silence where a line holds none) and its three
    // output lines opened for adding; false, with nothing to render, when an output is missing.
    static bool openBlock(cBlockBuffer** inputs, int count, const float** in, cBlockBuffer** outputs,
                          float** out) noexcept;
    void updateSpeed() noexcept { m_speaker->updateSpeed(); }
    // One sample of the organ's mono mix onto the three output lines at index i; returns the
    // larger magnitude of the two it added to the main lines.
    float process(float m, float* left, float* right, float* send, int i) noexcept
    {
        float v = m_vibrato.process(m);
        v *= m_expressionGain.tick();
        m_amp.process(&v, &v);
        const float in = v * m_speakerLevel;
        float a;
        float b;
        m_speaker->process(&in, &a, &b);
        left[i] += a;
        right[i] += b;
        send[i] += (0.5f * a + 0.5f * b) * m_sendLevel;
        return std::max(std::fabs(a), std::fabs(b));
    }
    // A block of silence for a resting organ: the vibrato and the rotors move on; the filters
    // keep their state.
    void stepSilentBlock() noexcept;
    // No expression fade, amplifier glide or speed ramp under way (the vibrato steps at rest).
    bool isSteady() const noexcept { return m_expressionGain.isSteady() && m_amp.isSteady() && m_speaker->isSteady(); }

    void setVibratoOn(int v) noexcept;
    void setVibratoType(int v) noexcept;
    void setExpression(int v) noexcept;
    void setExpressionFloor(int v) noexcept;
    // Forces the expression target to 0 (a finished module fades out and stays silent).
    void mute() noexcept;
    void setSendLevel(int v) noexcept;
    void setCabinet(int index, int v) noexcept;
    // 0 the detailed cabinet, 1 the lighter one; the stored cabinet settings carry over.
    void setRotaryType(int kind) noexcept;
    // The amplifier's eight settings in order: switch, drive, tone, level, low frequency, low
    // gain, high frequency, high gain.
    void setAmp(int index, int v) noexcept;

    float getExpressionTarget() const noexcept { return m_expressionGain.getTarget(); }
    float getExpressionValue() const noexcept { return m_expressionGain.getValue(); }
    float getSendLevel() const noexcept { return m_sendLevel; }
    int getVibratoType() const noexcept { return m_vibratoType; }
    int getRotaryKind() const noexcept { return m_speaker.getKind(); }
    const cDspRotarySpeakerBase& getSpeaker() const noexcept { return *m_speaker; }

private:
    void applyVibrato() noexcept;
    void updateExpression() noexcept;

    float m_speakerLevel;
    cDspFade m_expressionGain;
    float m_sendLevel = 0.0f;
    cDspModDelayLineIntp m_vibrato;
    int m_vibratoType = 0;
    int m_vibratoOn = 0;
    cDspRotaryAmp m_amp;
    int m_cabinet[cDspRotarySpeakerBase::kCabinetCount] = { 0, 0, 0, 37, 411, 15, 15, 34, 387, 60, 40 };
    cDspRotaryCabinets m_speaker;
    int m_expression = 127;
    int m_floor = 0;
    bool m_muted = false;
};
