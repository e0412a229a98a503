/*
 * Voice references check a voice's serial, so a layer only stops voices that still play its own
 * note.
 */
#include "instruments/layers/cPluginComponent.h"

#include "core/synth/cSynthVoice.h"

cPluginVoiceRef::cPluginVoiceRef(cSynthVoice* voice) noexcept : m_voice(voice), m_serial(voice != nullptr ? voice->getSerial() : 0)
{
}

bool cPluginVoiceRef::isOwn() const noexcept
{
    // When the pool hands the voice to another note, its serial changes and no longer matches the
    // stored one.
    return m_voice != nullptr && m_voice->getSerial() == m_serial;
}

void cPluginVoiceRef::release(int key, int velocity) const noexcept
{
    if (isOwn())
        m_voice->noteOff(key, velocity);
}
