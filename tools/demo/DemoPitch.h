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

// The centre of the power of the partial within a quarter tone of `nearHz`, over the whole sound
// Hann-windowed, in Hz: the pitch of the fundamental itself where the upper partials of a struck
// string or bar stretch away from whole multiples of it (the autocorrelation follows them). 0 when
// the sound is too short to part that partial from its neighbours or holds none there.
// `power`, when given, receives the partial's power there (the sum over the steps read).
double partialCentre(const float* data, size_t count, double sampleRate, double nearHz, double* power = nullptr);
}
