#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/runtime/EngineConfig.h"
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
    // Both modules' parameter id for stopping the sound at once (fadeOut).
    static constexpr int kSoundOffId = 1099;
    // The organ's last key went up: the module's tail rings out from here.
    static constexpr int kKeysUpId = 1098;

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
        if (m_fadingOut)
        {
            const float fade = static_cast<float>(kEngineBlockSize - 1 - i) * (1.0f / kEngineBlockSize);
            a *= fade;
            b *= fade;
        }
        left[i] += a;
        right[i] += b;
        send[i] += (0.5f * a + 0.5f * b) * m_sendLevel;
        return std::max(std::fabs(a), std::fabs(b));
    }
    // The organ's sound stops at once (All Sound Off, or a choke that left no key down): the next
    // block fades out over its length, as the stopped voices do, and the chain then forgets what
    // it still rings (endBlock), instead of ringing on after the host was told the notes ended.
    void fadeOut() noexcept { m_fadingOut = true; }
    // After each rendered block: true when it ended a fade-out, so the module forgets what its
    // own filters hold too.
    bool endBlock() noexcept
    {
        if (!m_fadingOut)
            return false;
        m_fadingOut = false;
        clearSound();
        return true;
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
    // Forgets the vibrato line's samples and the amplifier's and cabinet's sound; settings,
    // glides, the sweep and the rotors go on.
    void clearSound() noexcept;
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
    bool m_fadingOut = false;
};
