#pragma once

#include <vector>

#include "instruments/cPluginComponent.h"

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
    };

    // Returns how many voices started. The references go to `kept` when given; at most the
    // pool's size of them is kept, since more would only steal the layer's own voices. A
    // shortening of 0 or more is set on each voice before it starts.
    static int play(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                    std::vector<cPluginVoiceRef>* kept, int shortening = -1) noexcept;

    // A sound that ends by itself and is never released by its layer; logs the format with key
    // and velocity when any zone played.
    static void playOneShot(cPluginBase* owner, int key, int velocity, int layer, const char* logFormat) noexcept;
};
