#pragma once

#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponent.h"
#include "instruments/layers/cPluginSpokenNotes.h"

// The noise of a key coming up: zone layer 2 at note-off, as loud as the key was struck and as
// fast as it came up, and softer where its note had barely spoken when the key came up, at most
// one noise in any 50 ms over all keys, so a chord released at once does not stack its noises.
class cPluginComponentKeyOffNoise : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 2;
    static constexpr int kControlKind = 2;
    // Milliseconds after a noise during which no other starts.
    static constexpr int kQuietMilliseconds = 49;

    // `spoken`: the share of its loudest from which a note has spoken and ends with its noise
    // whole (cPluginSpokenNotes::finish).
    explicit cPluginComponentKeyOffNoise(float spoken = cPluginSpokenNotes::kSpoken);
    ~cPluginComponentKeyOffNoise() override = default;

    void attach(cPluginBase* owner) override;
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;

    int getControl() const noexcept { return m_control; }

private:
    cPluginBase* m_owner = nullptr;
    int32_t m_lastNoiseTime = 0;
    int32_t m_control = -1;
    float m_spokenShare;
    uint8_t m_strikeVelocity[128] = {};
    cPluginSpokenNotes m_spoken;
    std::vector<cPluginVoiceRef> m_started;
};
