#pragma once

#include <cstdint>
#include <vector>

class cDspVoiceWg;

// Hand-made sample voices for the voice tests and the render benchmark: a sample, an envelope
// that holds until release, and helpers that render blocks into plain buffers.
namespace voicefix
{
// A sine of `period` points (full 16-bit scale times `amplitude`), `length` points long.
std::vector<int16_t> sine(uint32_t length, double period, double amplitude = 0.9);

// Points the voice at the sample and sets a sustained amplitude envelope: instant attack,
// held at 1.0 until release, then an exponential release of `releaseSeconds` and silence.
// Gain 1.0 on both lines (and the third), filter wide open, increment as given.
void setUp(cDspVoiceWg& voice, const std::vector<int16_t>& data, uint32_t start, uint32_t end, bool loop,
           uint32_t loopStart, uint32_t loopEnd, double increment, float releaseSeconds = 0.05f);

// Renders `blocks` blocks; left output appended to `left` (right and third discarded).
void render(cDspVoiceWg& voice, bool sinc, int blocks, std::vector<float>& left);
}
