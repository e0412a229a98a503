/*
 * Keeps, per key, the voices a strike started in the other note layers, and turns how far they had
 * come toward full level into a gain for that key's key-up noise. take fills a key's voice list
 * and count at note-on. finish reads them, then forgets the key. soften applies the gain to the
 * noise's own started voices.
 */
#include "instruments/layers/cPluginSpokenNotes.h"

#include <algorithm>

#include "core/synth/cSynthVoice.h"
#include "instruments/layers/cPluginComponentSoundOffNoise.h"

void cPluginSpokenNotes::clear() noexcept
{
    std::fill(std::begin(m_count), std::end(m_count), uint8_t(0));
}

void cPluginSpokenNotes::take(const cPluginBase* owner, const cPluginComponent* self, int key) noexcept
{
    // Casting to unsigned turns negative keys into huge values, so one compare rejects everything
    // outside 0..127.
    if (static_cast<unsigned>(key) > 127u)
        return;
    m_count[key] = static_cast<uint8_t>(
        cPluginComponentSoundOffNoise::takeNoteVoices(owner, self, key, m_voices[key], kNoteVoices));
}

float cPluginSpokenNotes::finish(int key, bool followsRise, float spoken) noexcept
{
    if (static_cast<unsigned>(key) > 127u)
        return 1.0f;
    // The note layers let their voices go first, but a release takes effect at the next block:
    // the voices still tell where the note stood.
    float gain = noiseGain(cPluginComponentSoundOffNoise::reachedShare(m_voices[key], m_count[key]), spoken);
    if (followsRise)
        gain = std::min(gain, cPluginComponentSoundOffNoise::spokenShare(m_voices[key], m_count[key]));
    m_count[key] = 0;
    return gain;
}

float cPluginSpokenNotes::noiseGain(float share, float spoken) noexcept
{
    // With the default spoken of 0.25, a note at share 0.1 gives 0.4, and any share of 0.25 or
    // more gives 1.
    return std::clamp(share / spoken, 0.0f, 1.0f);
}

void cPluginSpokenNotes::soften(const std::vector<cPluginVoiceRef>& started, float gain) noexcept
{
    if (gain < 1.0f)
        for (const cPluginVoiceRef& voice : started)
            if (voice.isOwn())
                voice.m_voice->applyLineGains(gain, gain, gain);
}
