/*
 * Sounds one oscillator of the first transistor organ as bank voices. start finds the preset's
 * zones for the oscillator's note on layer 23 and takes up to eight voices, each given the upper,
 * lower and pedal sums as its three line gains. updateLevels passes changed sums on to those
 * voices, and stop releases them. Each voice is kept with its serial, and a voice whose serial has
 * since changed is skipped.
 */
#include "organs/transistor/cVoxToneOscillator.h"

#include "bank/model/cXZoneIterator.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "organs/transistor/cPluginCommonVox.h"

void cVoxToneOscillator::start() noexcept
{
    // Set before the preset check, so without a preset the oscillator counts as sounding with no
    // voices, and the next zero sum calls stop.
    m_sounding = true;
    const cXPreset* preset = m_owner != nullptr ? m_owner->getPreset() : nullptr;
    if (preset == nullptr)
        return;
    cLog& log = cLog::getInstance();
    cXZoneIterator zones(preset, m_note, 127, cPluginCommonVox::kVoiceLayer);
    // The organ applies volume (bar volumes) and expression (its module) itself; the channel's
    // default controller modulators would apply them a second time. The wheel bends it.
    zones.setUseDefaultModulators(false);
    zones.setFollowPitchBend(true);
    m_voiceCount = 0;
    for (zones.first(); !zones.isEnd() && m_voiceCount < kMaxVoices; zones.next())
    {
        if (log.isEnabled(1))
            log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                    zones.getInstrumentZoneIndex());
        // A null voice ends the search; the voices already started keep sounding.
        cSynthVoice* voice = m_owner->allocateVoice();
        if (voice == nullptr)
            break;
        voice->setLineGains(m_levels[0], m_levels[1], m_levels[2]);
        voice->setMasterTuneOnly(true);
        voice->noteOn(m_note, 127, zones);
        // The serial is kept so later calls can tell whether this slot still holds the same voice.
        m_voices[m_voiceCount++] = { voice, voice->getSerial() };
    }
    if (m_voiceCount > 0 && log.isEnabled(1))
        log.log(1, "Plugin Component VOX On: %d(%f,%f,%f)(%d)", m_index, static_cast<double>(m_levels[0]),
                static_cast<double>(m_levels[1]), static_cast<double>(m_levels[2]), m_note);
    // Recorded so updateLevels sends only sums that differ.
    for (int k = 0; k < 3; ++k)
        m_sentLevels[k] = m_levels[k];
}

void cVoxToneOscillator::updateLevels() noexcept
{
    if (m_levels[0] == m_sentLevels[0] && m_levels[1] == m_sentLevels[1] && m_levels[2] == m_sentLevels[2])
        return;
    for (int k = 0; k < 3; ++k)
        m_sentLevels[k] = m_levels[k];
    for (int i = 0; i < m_voiceCount; ++i)
    {
        Voice& v = m_voices[i];
        // A voice whose serial has changed no longer belongs to this oscillator and is left alone.
        if (v.m_voice->getSerial() != v.m_serial)
            continue;
        v.m_voice->applyLineGains(m_levels[0], m_levels[1], m_levels[2]);
    }
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Plugin Component VOX Volume: %d(%f,%f,%f)(%d)", m_index, static_cast<double>(m_levels[0]),
                static_cast<double>(m_levels[1]), static_cast<double>(m_levels[2]), m_note);
}

void cVoxToneOscillator::stop() noexcept
{
    m_sounding = false;
    for (int i = 0; i < m_voiceCount; ++i)
    {
        Voice& v = m_voices[i];
        if (v.m_voice->getSerial() == v.m_serial)
            m_owner->releaseVoice(*v.m_voice, m_note);
    }
    m_voiceCount = 0;
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Plugin Component VOX Off: %d(%f)(%d)", m_index, 0.0, m_note);
    for (int k = 0; k < 3; ++k)
    {
        // Zeroed so the next start and its comparisons begin from fresh sums.
        m_levels[k] = 0.0f;
        m_sentLevels[k] = 0.0f;
    }
}
