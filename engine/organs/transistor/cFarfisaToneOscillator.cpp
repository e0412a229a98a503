#include "organs/transistor/cFarfisaToneOscillator.h"

#include "core/runtime/cLog.h"
#include "organs/transistor/cDspFarfisaVoice.h"
#include "organs/transistor/cFarfisaKeyboard.h"
#include "organs/transistor/cPluginCommonFarfisa.h"

void cFarfisaToneOscillator::update() noexcept
{
    float total = 0.0f;
    for (float& level : m_levels)
        level = 0.0f;
    for (const cFarfisaContact* contact : m_closed)
    {
        const int group = contact->getGroup();
        if (group < 0 || group >= kGroupCount)
            continue;
        const float v = contact->getLevel();
        m_levels[group] += v;
        total += v;
    }
    if (m_sounding && total > 0.0f)
        updateLevels();
    else if (m_sounding)
        stop();
    else if (total > 0.0f)
        start();
}

void cFarfisaToneOscillator::start() noexcept
{
    m_sounding = true;
    cLog& log = cLog::getInstance();
    for (int k = 0; k < kGroupCount; ++k)
    {
        if (m_levels[k] == m_sentLevels[k])
            continue;
        m_sentLevels[k] = m_levels[k];
        if (m_voice != nullptr)
            m_voice->m_lineLevels[k] = m_levels[k];
        if (log.isEnabled(1))
            log.log(1, "Plugin Component FARFISA On: %d(%d %f)(%d)", m_index, k, static_cast<double>(m_levels[k]), m_note);
    }
    if (m_owner != nullptr)
        m_owner->startVoice(*this);
}

void cFarfisaToneOscillator::updateLevels() noexcept
{
    cLog& log = cLog::getInstance();
    for (int k = 0; k < kGroupCount; ++k)
    {
        if (m_levels[k] == m_sentLevels[k])
            continue;
        m_sentLevels[k] = m_levels[k];
        if (m_voice != nullptr)
            m_voice->m_lineLevels[k] = m_levels[k];
        if (log.isEnabled(1))
            log.log(1, "Plugin Component FARFISA Volume: %d(%d %f)(%d)", m_index, k, static_cast<double>(m_levels[k]),
                    m_note);
    }
}

void cFarfisaToneOscillator::stop() noexcept
{
    m_sounding = false;
    cLog& log = cLog::getInstance();
    for (int k = 0; k < kGroupCount; ++k)
    {
        m_levels[k] = 0.0f;
        if (m_sentLevels[k] == 0.0f)
            continue;
        m_sentLevels[k] = 0.0f;
        if (m_voice != nullptr)
            m_voice->m_lineLevels[k] = 0.0f;
        if (log.isEnabled(1))
            log.log(1, "Plugin Component FARFISA Off Volume: %d(%d %f)(%d)", m_index, k, 0.0, m_note);
    }
    if (m_voice != nullptr && !m_voice->m_finished && m_owner != nullptr)
        m_owner->removeVoice(*m_voice);
}
