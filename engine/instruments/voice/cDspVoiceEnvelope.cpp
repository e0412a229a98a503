/*
 * Runs a voice envelope's sections in sequence. start and jumpToSection start a section on the
 * shared value, and each section's nextSection call moves the index on by one.
 */
#include "instruments/voice/cDspVoiceEnvelope.h"

#include "core/runtime/EngineConfig.h"

cDspVoiceEnvelope::cDspVoiceEnvelope() noexcept : cDspVoiceRate(g_engineSampleRate), m_current(&m_zero[0])
{
    // Every slot begins on its own filler, so no tick reaches a null section.
    for (int i = 0; i < kMaxSections; ++i)
    {
        m_zero[i].m_container = this;
        m_zero[i].m_index = i;
        m_sections[i] = &m_zero[i];
    }
}

void cDspVoiceEnvelope::attachSection(int index, cDspVoiceEnvBase& section) noexcept
{
    section.m_container = this;
    section.m_index = index;
    m_sections[index] = &section;
    // The count only grows: attaching index 3 and then 1 leaves it at 4.
    if (m_sectionCount < index + 1)
        m_sectionCount = index + 1;
}

void cDspVoiceEnvelope::nextSection() noexcept
{
    const int i = m_index + 1;
    // Past the last slot the current section stays as it is.
    if (i >= kMaxSections)
        return;
    m_index = i;
    m_current = m_sections[i];
    // A section of length 0 calls back here from its start, so a row of empty sections is crossed
    // within this one call.
    m_current->start(&m_value);
}

void cDspVoiceEnvelope::setSampleRate(float rate) noexcept
{
    cDspVoiceRate::setSampleRate(rate);
    for (cDspVoiceEnvBase* section : m_sections)
        section->setSampleRate(rate);
}

void cDspVoiceEnvelope::start() noexcept
{
    m_value = 0.0f;
    m_index = 0;
    m_current = m_sections[0];
    m_current->start(&m_value);
}

void cDspVoiceEnvelope::jumpToSection(int k) noexcept
{
    if (k < 0 || k >= kMaxSections)
        return;
    m_index = k;
    m_current = m_sections[k];
    m_current->start(&m_value);
}
