#include "instruments/layers/cPluginComponentOffNoise.h"

#include <algorithm>

#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/layers/cPluginComponentSoundOffNoise.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentOffNoise::cPluginComponentOffNoise()
{
    m_started.reserve(cPluginLayerVoices::kCapacity);
}

void cPluginComponentOffNoise::attach(cPluginBase* owner)
{
    m_owner = owner;
    std::fill(std::begin(m_noteVoiceCount), std::end(m_noteVoiceCount), uint8_t(0));
}

void cPluginComponentOffNoise::noteOn(int key, int velocity)
{
    if (static_cast<unsigned>(key) > 127u)
        return;
    m_strikeVelocity[key] = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
    // The note layers came first and started the strike's voices.
    m_noteVoiceCount[key] = static_cast<uint8_t>(
        cPluginComponentSoundOffNoise::takeNoteVoices(m_owner, this, key, m_noteVoices[key], kNoteVoices));
}

void cPluginComponentOffNoise::noteOff(int key, int velocity)
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) > 127u)
        return;
    // The note layers let their voices go first, but a release takes effect at the next block:
    // the voices still tell where the note stood.
    const float share = cPluginComponentSoundOffNoise::spokenShare(m_noteVoices[key], m_noteVoiceCount[key]);
    m_noteVoiceCount[key] = 0;
    const int noise = cPluginZonePlayer::releaseNoiseVelocity(m_strikeVelocity[key], velocity);
    m_started.clear();
    if (cPluginZonePlayer::play(m_owner, key, noise, kZoneLayer, cPluginZonePlayer::kDisableSustain, &m_started) == 0)
        return;
    if (share < 1.0f)
        for (const cPluginVoiceRef& voice : m_started)
            voice.m_voice->applyLineGains(share, share, share);
    m_started.clear();
    cLog::getInstance().log(1, "Plugin Component OffNoise Voice ON: %d(%d) at %.3f", key, noise, static_cast<double>(share));
}
