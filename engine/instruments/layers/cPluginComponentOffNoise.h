#pragma once

#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponent.h"
#include "instruments/layers/cPluginLayerVoices.h"

// The harpsichord's release noise: zone layer 15 at every note-off, as loud as the key was struck
// and as fast as it came up, and as much softer as the note was short of its full sound then (a
// jack let go before its string spoke clicks as little), so it never outsounds a short note.
class cPluginComponentOffNoise : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 15;

    cPluginComponentOffNoise();
    ~cPluginComponentOffNoise() override = default;

    void attach(cPluginBase* owner) override;
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;

private:
    static constexpr int kNoteVoices = cPluginLayerVoices::kCapacity;

    cPluginBase* m_owner = nullptr;
    uint8_t m_strikeVelocity[128] = {};
    // The newest strike's voices of each key in the note layers, to tell how far it had spoken.
    cPluginVoiceRef m_noteVoices[128][kNoteVoices];
    uint8_t m_noteVoiceCount[128] = {};
    std::vector<cPluginVoiceRef> m_started;
};
