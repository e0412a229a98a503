#pragma once

#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponent.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "instruments/layers/cPluginSpokenNotes.h"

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
    cPluginBase* m_owner = nullptr;
    uint8_t m_strikeVelocity[128] = {};
    cPluginSpokenNotes m_spoken;
    std::vector<cPluginVoiceRef> m_started;
};
