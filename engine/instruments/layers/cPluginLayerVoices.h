#pragma once

#include <vector>

#include "instruments/layers/cPluginComponent.h"
#include "instruments/layers/cPluginZonePlayer.h"

// Starts and releases the voices a layer keeps for one record. The caller's vector is reserved
// ahead (kCapacity), and no more voices are started than it has room for, so that starting a
// note never allocates on the audio thread; a bank that stacks more zones than that on one key,
// velocity and layer plays the first ones only.
class cPluginLayerVoices
{
public:
    static constexpr int kCapacity = 16;

    enum Flags : unsigned
    {
        kNone = cPluginZonePlayer::kNone,
        // A looping sample plays through as a one-shot.
        kDisableSustain = cPluginZonePlayer::kDisableSustain,
        // A looping sample leaves its sustain stage at once and goes on into its release.
        kEndSustain = cPluginZonePlayer::kEndSustain,
    };

    // Every zone of the owner's preset for (key, velocity, layer) gets a voice from the owner;
    // the references are appended to `kept`. A shortening of 0 or more is set on each voice,
    // and a glide key of 0 or more sets its portamento from that key, before the voice starts.
    // Returns how many voices started.
    static int start(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                     std::vector<cPluginVoiceRef>& kept, int shortening = -1, int glideFrom = -1) noexcept;

    // A sound of the note on `key` that keeps no voices (a release noise, a key click): every
    // zone for (key, velocity, layer) plays once, its voices sounding for that note's key as the
    // note's own voices do, whoever let the key go (a note-off, or a pedal going up).
    static int playForKey(cPluginBase* owner, int key, int velocity, int layer, unsigned flags) noexcept;

    // Note-off to every voice that is still the layer's own.
    static void release(const std::vector<cPluginVoiceRef>& voices, int key, int velocity) noexcept;
};
