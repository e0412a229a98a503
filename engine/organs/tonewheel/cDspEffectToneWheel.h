#pragma once

#include <cstdint>
#include <memory>

#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspModuleRest.h"
#include "instruments/dsp/cDspBiquadFilterStatic.h"
#include "instruments/dsp/cDspFade.h"
#include "organs/rotary/cDspRotaryAmp.h"
#include "organs/rotary/cDspRotaryCabinets.h"
#include "organs/tonewheel/cDspOrganExpression.h"
#include "organs/tonewheel/cDspPercussionEnvelope.h"
#include "organs/tonewheel/cDspPercussionFilter.h"
#include "organs/tonewheel/cDspScanner.h"
#include "organs/tonewheel/cDspVolumeFilter.h"

// The tone-wheel organ's effect module: percussion, per-section percussion compensation,
// vibrato/chorus scanner routing, expression pedal, volume filter, amplifier and rotary
// speaker, from five input lines (section A, percussion source, section B, post left, post
// right) to the main bus and the reverb send.
class cDspEffectToneWheel : public cDspEffect
{
public:
    enum Line
    {
        kLineSectionA = 0,
        kLinePercussion = 1,
        kLineSectionB = 2,
        kLinePostLeft = 3,
        kLinePostRight = 4,
        kLineCount = 5,
    };
    static constexpr float kSoftLevel = 2.1014f;
    // Set by the organ when its sound stops at once (All Sound Off, or a choke that left no key
    // down): the module fades out over its next block, as the stopped voices do, and then
    // forgets what it still rings.
    static constexpr int kSoundOffId = 1099;
    // Set by the organ when its last key went up: its tail rings out from here.
    static constexpr int kKeysUpId = 1098;
    static constexpr float kNormalLevel = 23.7006f;

    cDspEffectToneWheel();
    ~cDspEffectToneWheel() override;

    // Builds the module for its engine's rate, before it is added to the engine: every engine
    // keeps its own rate, whatever rate the process last started an engine at.
    void setSampleRate(float rate);

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    // Forgets what the filters, the scanner's delay and the cabinet still ring; settings, ramps,
    // the rotors and the sweep go on as they were.
    void clearTail() noexcept override;
    void connectLines() noexcept override;
    void setEffectPrm(int id, int value) noexcept override;
    bool isResting() const noexcept override { return m_rest.isResting(); }
    bool isRinging() const noexcept override { return m_rest.isRinging(); }

    // 0 the detailed cabinet, 1 the lighter one; other values and the current kind are ignored.
    void setRotaryType(int kind) noexcept;

    int getRotaryKind() const noexcept { return m_speaker.getKind(); }
    const cDspRotarySpeakerBase& getSpeaker() const noexcept { return *m_speaker; }
    const cDspPercussionEnvelope& getEnvelope() const noexcept { return m_envelope; }
    const cDspOrganExpression& getExpression() const noexcept { return m_expression; }
    const cDspScanner& getScanner() const noexcept { return m_scanner; }
    float getGate() const noexcept { return m_gate; }
    float getPercussionLevel() const noexcept { return m_percussionLevel; }
    float getSendLevel() const noexcept { return m_sendLevel; }
    int getStored(int id) const noexcept;
    const cDspFade& getLevelA() const noexcept { return m_levelA; }
    const cDspFade& getLevelB() const noexcept { return m_levelB; }
    const cDspFade& getFilterCrossfadeA() const noexcept { return m_filterA; }
    const cDspFade& getAttenuationB() const noexcept { return m_attenuationB; }

private:
    void giveBackLines() noexcept override;
    // Rates of every part and the construction settings.
    void build(float rate);
    void updatePercussionRouting() noexcept;
    void setCabinet(int index, int value) noexcept;
    void replayCabinet() noexcept;
    // At rest the rotors, the scanner's sweep and the percussion envelope move on.
    void onSkippedBlock() noexcept override;
    bool isSteady() const noexcept;

    int32_t m_lines[kLineCount] = { -1, -1, -1, -1, -1 };
    int32_t m_cabinet[cDspRotarySpeakerBase::kCabinetCount] = { 0, 0, 0, 37, 411, 15, 15, 34, 387, 60, 40 };
    cDspPercussionEnvelope m_envelope;
    int32_t m_armed = 1;
    int32_t m_fastDecay = 0;
    cDspPercussionFilter m_percussionFilter;
    int32_t m_percussionFilterSoft = 1;
    cDspBiquadFilterStatic m_highPassA;
    float m_gate = 0.0f;
    float m_percussionLevel = kSoftLevel;
    cDspFade m_filterA;
    cDspFade m_attenuationB;
    cDspFade m_levelA;
    cDspFade m_levelB;
    float m_sendLevel = 0.0f;
    cDspOrganExpression m_expression;
    cDspVolumeFilter m_volumeFilter;
    cDspScanner m_scanner;
    cDspFade m_vibratoA;
    cDspFade m_vibratoB;
    cDspRotaryAmp m_amp;
    cDspRotaryCabinets m_speaker;
    // Last values of ids 1001..1014 (index id - 1001).
    int32_t m_stored[14] = {};
    cDspModuleRest m_rest;
    bool m_fadingOut = false;
};
