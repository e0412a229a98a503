/*
 * Turns a tone wheel's active contact links into voices. The links' three line volumes are summed
 * and scaled by the wheel level. follow then compares the new total with the playing state to
 * start, re-level or release the wheel's voices. m_sent holds the sums last given to the voices,
 * so unchanged sums send nothing. cToneGenerator only reports whether any wheel sounds.
 */
#include "organs/tonewheel/cToneWheel.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "core/runtime/cResidentReserve.h"
#include "core/synth/cSynthVoice.h"
#include "organs/tonewheel/cContact.h"
#include "organs/tonewheel/cManualKeyboard.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"

// Wheel n plays MIDI note n + 23. The level adds 9.4 dB to the table value, so a table value of
// 0.6 dB gives 10^(10/20), about 3.16.
cToneWheel::cToneWheel(int index, cPluginCommonToneWheel* owner, float levelDb)
    : m_index(index), m_note(index + 23), m_owner(owner), m_level(std::pow(10.0f, (9.4f + levelDb) / 20.0f))
{
    reserveResident(m_voices, kMaxVoices);
}

float cToneWheel::recomputeSums() noexcept
{
    sumLinks(0, m_sum);
    return getTotal();
}

void cToneWheel::sumLinks(int removedUpTo, float (&sums)[3]) const noexcept
{
    // One pass for the three lines, each summed link by link in list order.
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (const cToneWheelLeakage* link : m_activeLinks)
    {
        // A removal mark of 0 means the link is not being removed.
        if (link->m_removal != 0 && link->m_removal <= removedUpTo)
            continue;
        float lines[3];
        link->lineVolumes(lines);
        s0 += lines[0];
        s1 += lines[1];
        s2 += lines[2];
    }
    // The level is applied once to each finished sum, not to each link.
    sums[0] = s0 * m_level;
    sums[1] = s1 * m_level;
    sums[2] = s2 * m_level;
}

void cToneWheel::follow() noexcept
{
    if (!m_enabled)
        return;
    float sums[3];
    sumLinks(0, sums);
    follow(sums);
}

void cToneWheel::follow(const float (&sums)[3]) noexcept
{
    if (!m_enabled)
        return;
    for (int t = 0; t < 3; ++t)
        m_sum[t] = sums[t];
    const float total = getTotal();
    // Playing with sound re-levels, playing without sound releases, silent with sound starts, and
    // silent without sound does nothing.
    if (m_playing)
    {
        if (total > 0.0f)
            updateVolume();
        else
            wheelOff();
    }
    else if (total > 0.0f)
        wheelOn();
}

void cToneWheel::wheelOn() noexcept
{
    // The wheel counts as playing even when no master preset lets voices start. m_sent is still
    // set, so a later change reaches updateVolume.
    m_playing = true;
    if (m_owner->getMasterPreset() != nullptr)
    {
        // Cleared so the list holds only the voices started here.
        m_voices.clear();
        const int started = m_owner->startVoices(m_note, 127, cPluginCommonToneWheel::kWheelLayer, 0, m_sum[0],
                                                 m_sum[1], m_sum[2], cPluginCommonToneWheel::kVoiceMasterTune | cPluginCommonToneWheel::kVoiceOwn,
                                                 &m_voices);
        if (started > 0)
            cLog::getInstance().log(1, "Plugin Component Organ Tone Wheel On: %d(%f,%f,%f)(%d)", m_index,
                                    static_cast<double>(m_sum[0]), static_cast<double>(m_sum[2]),
                                    static_cast<double>(m_sum[1]), m_note);
    }
    for (int t = 0; t < 3; ++t)
        m_sent[t] = m_sum[t];
}

void cToneWheel::wheelOff() noexcept
{
    m_playing = false;
    m_owner->releaseVoices(m_voices, m_note);
    cLog::getInstance().log(1, "Plugin Component Organ Tone Wheel Off: %d(%f)(%d)", m_index,
                            static_cast<double>(getTotal()), m_note);
    // m_sent reads zero while the wheel is silent.
    for (float& s : m_sent)
        s = 0.0f;
}

void cToneWheel::updateVolume() noexcept
{
    // Exact comparison works because every sum is built by the same loop in the same link order.
    if (m_sum[0] == m_sent[0] && m_sum[1] == m_sent[1] && m_sum[2] == m_sent[2])
        return;
    for (const cToneWheelVoice& v : m_voices)
    {
        // A voice whose serial changed has been given to another note, so it is left alone.
        if (v.voice->getSerial() != v.id)
            continue;
        v.voice->applyLineGains(m_sum[0], m_sum[1], m_sum[2]);
    }
    cLog::getInstance().log(1, "Plugin Component Organ Tone Wheel Volume: %d(%f,%f,%f)(%d)", m_index,
                            static_cast<double>(m_sum[0]), static_cast<double>(m_sum[1]),
                            static_cast<double>(m_sum[2]), m_note);
    for (int t = 0; t < 3; ++t)
        m_sent[t] = m_sum[t];
}

bool cToneGenerator::anyPlaying() const noexcept
{
    for (const cToneWheel& wheel : m_wheels)
        if (wheel.m_playing)
            return true;
    return false;
}
