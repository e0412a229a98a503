#pragma once

#include <vector>

#include "instruments/layers/cPluginComponent.h"

// Starts the voices of one layer event: every zone of the owner's preset that matches the key,
// the velocity and a zone layer gets a voice from the owner. Shared by the component layers.
class cPluginZonePlayer
{
public:
    enum Flags : unsigned
    {
        kNone = 0,
        // The voice ends by itself; pedals do not hold it.
        kDisableSustain = 1,
        // The voice's release follows the damper pedal.
        kEnableDamperRelease = 2,
        // A looping sample leaves its sustain stage at once and goes on into its release.
        kEndSustain = 4,
    };

    // Returns how many voices started: at most the pool's size, since more would only steal the
    // event's own voices. The references go to `kept` when given, and no more voices start than
    // its reserved capacity holds. A shortening of 0 or more is set on each voice before it
    // starts, and a glide key of 0 or more sets its portamento from that key.
    static int play(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                    std::vector<cPluginVoiceRef>* kept, int shortening = -1, int glideFrom = -1) noexcept;

    // A sound that ends by itself and is never released by its layer; logs the format with key
    // and velocity when any zone played.
    static void playOneShot(cPluginBase* owner, int key, int velocity, int layer, const char* logFormat) noexcept;

    // The velocity of the noise a key makes as it comes up: the strike's velocity, scaled by the
    // fourth root of the release velocity's share of 64 (64, or 0 from a keyboard that sends
    // none, leaves it as struck; 127 takes it a fifth higher), 1..127.
    // A key with no strike on record (0) plays at its release velocity.
    static int releaseNoiseVelocity(int strikeVelocity, int releaseVelocity) noexcept;
};
