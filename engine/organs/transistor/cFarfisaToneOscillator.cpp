/*
 * Mirrors an oscillator's per-group levels onto its synthesized voice. Each method copies only the
 * groups whose level differs from the last one sent, so unchanged groups are neither written nor
 * logged. start marks the oscillator sounding, writes the new levels and then asks the owner to
 * post the voice. stop zeroes every group and asks the owner to pull a voice that has not
 * finished.
 */
#include "organs/transistor/cFarfisaToneOscillator.h"

#include "core/runtime/cLog.h"
#include "organs/transistor/cDspFarfisaVoice.h"
#include "organs/transistor/cPluginCommonFarfisa.h"

void cFarfisaToneOscillator::start() noexcept
{
    m_sounding = true;
    cLog& log = cLog::getInstance();
    for (int k = 0; k < m_groupCount; ++k)
    {
        // m_sentLevels holds what the voice last received; a group whose level has not moved is
        // skipped.
        if (m_levels[k] == m_sentLevels[k])
            continue;
        m_sentLevels[k] = m_levels[k];
        if (m_voice != nullptr)
            m_voice->m_groupLevels[k] = m_levels[k];
        if (log.isEnabled(1))
            log.log(1, "Plugin Component FARFISA On: %d(%d %f)(%d)", m_index, k, static_cast<double>(m_levels[k]), m_note);
    }
    // The levels are written before the voice is posted, so it starts at the current mix and not
    // the one it last played.
    if (m_owner != nullptr)
        m_owner->startVoice(*this);
}

void cFarfisaToneOscillator::updateLevels() noexcept
{
    cLog& log = cLog::getInstance();
    for (int k = 0; k < m_groupCount; ++k)
    {
        if (m_levels[k] == m_sentLevels[k])
            continue;
        m_sentLevels[k] = m_levels[k];
        if (m_voice != nullptr)
            m_voice->m_groupLevels[k] = m_levels[k];
        if (log.isEnabled(1))
            log.log(1, "Plugin Component FARFISA Volume: %d(%d %f)(%d)", m_index, k, static_cast<double>(m_levels[k]),
                    m_note);
    }
}

void cFarfisaToneOscillator::stop() noexcept
{
    m_sounding = false;
    cLog& log = cLog::getInstance();
    for (int k = 0; k < m_groupCount; ++k)
    {
        // m_levels is cleared even when nothing needs sending, so the next start or updateLevels
        // compares fresh levels against zero.
        m_levels[k] = 0.0f;
        if (m_sentLevels[k] == 0.0f)
            continue;
        m_sentLevels[k] = 0.0f;
        if (m_voice != nullptr)
            m_voice->m_groupLevels[k] = 0.0f;
        if (log.isEnabled(1))
            log.log(1, "Plugin Component FARFISA Off Volume: %d(%d %f)(%d)", m_index, k, 0.0, m_note);
    }
    // A voice already marked finished is not posted for removal; neither is any voice while no
    // owner is set.
    if (m_voice != nullptr && !m_voice->m_finished && m_owner != nullptr)
        m_owner->removeVoice(*m_voice);
}
