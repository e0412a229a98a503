#pragma once

#include <cstddef>

// The pitch of a periodic sound near a pitch it is supposed to have: the demo set measures every
// General MIDI sample it takes with it (so each zone can be tuned to equal temperament), and the
// demo set's tests measure the tones with it.
namespace demo
{
// The fundamental frequency in Hz within `rangeCents` of `nominalHz`, from the normalised
// autocorrelation, refined over many periods; 0 when the sound is too short or not periodic
// enough there to tell.
double measurePitch(const float* data, size_t count, double sampleRate, double nominalHz, double rangeCents = 120.0);
}
