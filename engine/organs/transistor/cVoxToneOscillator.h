#pragma once

#include <cstdint>
#include <vector>

#include "organs/transistor/cTransistorOscillator.h"

class cPluginCommonVox;
class cSynthVoice;

// One of the 96 oscillators of the first transistor organ (index 1 sounds note 119, index 96
// note 24): sounds as bank voices whose three line gains are its upper, lower and pedal levels.
class cVoxToneOscillator : public cTransistorOscillator
{
public:
    static constexpr int kMaxVoices = 8;
    struct Voice
    {
        cSynthVoice* m_voice = nullptr;
        uint32_t m_serial = 0;
    };

    cVoxToneOscillator() noexcept : cTransistorOscillator(3) {}
    ~cVoxToneOscillator() override = default;

    void start() noexcept override;
    void updateLevels() noexcept override;
    void stop() noexcept override;

    cPluginCommonVox* m_owner = nullptr;
    Voice m_voices[kMaxVoices];
    int m_voiceCount = 0;
};
