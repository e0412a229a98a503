#pragma once

#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponent.h"
#include "instruments/layers/cPluginLayerVoices.h"

class cPluginBase;

// The newest strike's voices of every key in an instrument's note layers, taken at its note-on,
// so that a key-up noise can be made as much softer as its note was short of its full sound when
// the key came up: a key let go before its note spoke makes as little noise, and never one louder
// than the note it ends.
class cPluginSpokenNotes
{
public:
    static constexpr int kNoteVoices = cPluginLayerVoices::kCapacity;
    // A note within 12 dB of its loudest has spoken.
    static constexpr float kSpoken = 0.25f;

    void clear() noexcept;
    // The note layers other than `self` came first and started the strike's voices.
    void take(const cPluginBase* owner, const cPluginComponent* self, int key) noexcept;
    // The gain, 0..1, of the noise that ends the key's note (noiseGain of how far it had reached
    // its loudest); the key is forgotten. `followsRise`: the noise has always followed its note's
    // rise up to the loop as well (the reeds' air, the harpsichord's click), and still does.
    // `spoken`: the share from which the note has spoken, for a noise that stands nearer its note.
    float finish(int key, bool followsRise = false, float spoken = kSpoken) noexcept;
    // The gain of a key-up noise whose note had reached `share` of its full level: a note that has
    // spoken (reached `spoken`) ends with its noise whole, as it always did; one that had barely
    // spoken makes as much less noise as it was further short of that.
    static float noiseGain(float share, float spoken = kSpoken) noexcept;
    // Scales the voices just started by the gain.
    static void soften(const std::vector<cPluginVoiceRef>& started, float gain) noexcept;

private:
    cPluginVoiceRef m_voices[128][kNoteVoices];
    uint8_t m_count[128] = {};
};
