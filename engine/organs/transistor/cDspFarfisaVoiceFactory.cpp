#include "organs/transistor/cDspFarfisaVoiceFactory.h"

#include <cmath>

namespace
{
constexpr float kDuty[cDspFarfisaVoiceFactory::kVoiceCount] = {
    0.704f, 0.674f, 0.708f, 0.68f,  0.675f, 0.679f, 0.697f, 0.687f, 0.68f,  0.689f, 0.69f,  0.697f, 0.693f,
    0.709f, 0.713f, 0.718f, 0.733f, 0.713f, 0.704f, 0.711f, 0.698f, 0.717f, 0.725f, 0.728f, 0.696f, 0.718f,
    0.738f, 0.735f, 0.747f, 0.739f, 0.731f, 0.748f, 0.707f, 0.734f, 0.718f, 0.745f, 0.707f, 0.724f, 0.732f,
    0.744f, 0.753f, 0.761f, 0.762f, 0.754f, 0.733f, 0.745f, 0.712f, 0.776f, 0.761f, 0.744f, 0.732f, 0.769f,
    0.753f, 0.754f, 0.754f, 0.742f, 0.759f, 0.745f, 0.731f, 0.755f, 0.739f, 0.477f, 0.463f, 0.526f, 0.472f,
    0.477f, 0.491f, 0.5f,   0.5f,   0.5f,   0.5f,   0.5f,   0.504f,
};
// Rows from this position on (the top octave) have softened edges and 2.9 dB more level.
constexpr int kTopRows = 61;
}

cDspFarfisaVoiceFactory::cDspFarfisaVoiceFactory() noexcept
{
    for (int i = 0; i < kVoiceCount; ++i)
        configure(m_voices[i], i);
}

void cDspFarfisaVoiceFactory::configure(cDspFarfisaVoice& voice, int position) noexcept
{
    if (position < 0 || position >= kVoiceCount)
        return;
    // The top octave's oscillators are tuned to the hundredth of a hertz and every lower one is
    // theirs divided down by whole octaves, as the organ's dividers make them: an octave tuned on
    // its own to the hundredth would lie a hundredth of a hertz off twice the note below, and a
    // held note's 8' and 4' would beat, fading for minutes.
    const int note = kFirstNote + position;
    const int octavesDown = (kFirstNote + kVoiceCount - 1 - note) / 12;
    const double topHz = 440.0 * std::pow(2.0, (note + 12 * octavesDown - 69) / 12.0);
    voice.m_frequency = static_cast<float>(std::round(topHz * 100.0) / 100.0 / std::exp2(octavesDown));
    voice.m_duty = kDuty[position];
    const bool top = position >= kTopRows;
    voice.m_riseConstant = top ? 0.1f : 0.0f;
    voice.m_fallConstant = top ? 0.7f : 1.0f;
    voice.m_polarity = -1.0f;
    voice.m_gain = top ? std::pow(10.0f, 2.9f / 20.0f) : 1.0f;
}
