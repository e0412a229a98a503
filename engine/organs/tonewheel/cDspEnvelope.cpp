/*
 * The exponential section turns its time, sample rate and decibel range into a whole number of
 * samples and a per-sample one-pole coefficient. The envelope holds up to kMaxSections section
 * pointers and runs whichever one is current. Each section calls back nextSection when it has used
 * up its length. idle drops to slot 0 with the value at 0. trigger jumps to slot 1 and keeps the
 * present value, so a retrigger starts from wherever the output stands.
 */
#include "organs/tonewheel/cDspEnvelope.h"

cDspEnvelopeExponetial::cDspEnvelopeExponetial(cDspEnvelopeContainer* container, float seconds, float target,
                                               float rangeDb) noexcept
    : cDspEnvelopeSection(container), m_target(target), m_range(rangeDb), m_seconds(seconds)
{
    compute();
}

void cDspEnvelopeExponetial::setSampleRate(float rate) noexcept
{
    cDspEnvelopeSection::setSampleRate(rate);
    compute();
}

void cDspEnvelopeExponetial::setTime(float seconds) noexcept
{
    m_seconds = seconds;
    compute();
    m_count = 0;
}

void cDspEnvelopeExponetial::compute() noexcept
{
    // Single precision, truncated, as the ramps count samples.
    const float n = m_seconds * m_rate;
    // Truncation drops any fractional sample. A zero or negative time gives length 0, and start
    // then sets the value straight to the target.
    m_length = n > 0.0f ? static_cast<uint32_t>(n) : 0u;
    // Dividing the range by 8.6859 (20/ln 10) turns decibels into time constants, and length over
    // that gives samples per time constant. At a rate of 48000, a 0.009 s, 60 dB section gives 432
    // samples, 432/6.908 ≈ 62.5 and a coefficient of 1/63.5 ≈ 0.0157. Length 0 gives a coefficient
    // of 1.
    m_coefficient = 1.0f / (static_cast<float>(m_length) / (m_range / 8.6859f) + 1.0f);
}

void cDspEnvelope::setSampleRate(float rate) noexcept
{
    cDspBase::setSampleRate(rate);
    for (cDspEnvelopeSection* section : m_sections)
        if (section != nullptr)
            section->setSampleRate(rate);
}

void cDspEnvelope::nextSection() noexcept
{
    const int index = m_sectionIndex + 1;
    // With no later slot, the envelope stays in its current section. An exponential section past
    // its length then only keeps asking for the next one and leaves the value where it is.
    if (index > kMaxSections - 1 || m_sections[index] == nullptr)
        return;
    m_sectionIndex = index;
    m_current = m_sections[index];
    m_current->start(&m_value);
}

void cDspEnvelope::idle() noexcept
{
    // The value is cleared before slot 0 starts, so with an empty slot 0 the output still rests at
    // 0.
    m_value = 0.0f;
    m_sectionIndex = 0;
    m_current = m_sections[0];
    if (m_current != nullptr)
        m_current->start(&m_value);
}

void cDspEnvelope::trigger() noexcept
{
    // Without a slot 1 a trigger does nothing at all: neither the index nor the value moves.
    if (m_sections[1] == nullptr)
        return;
    m_sectionIndex = 1;
    m_current = m_sections[1];
    m_current->start(&m_value);
}
