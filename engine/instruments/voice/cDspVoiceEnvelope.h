#pragma once

#include "instruments/voice/cDspVoiceEnvBase.h"

// A voice envelope: up to 12 sections run one after another, one tick per engine block. The
// derived envelopes point the first entries of `m_sections` at their real sections; the rest
// stay on fillers that output 0.
class cDspVoiceEnvelope : public cDspVoiceEnvContainer, public cDspVoiceRate
{
public:
    static constexpr int kMaxSections = 12;

    cDspVoiceEnvelope() noexcept;
    ~cDspVoiceEnvelope() override = default;

    cDspVoiceEnvelope(const cDspVoiceEnvelope&) = delete;
    cDspVoiceEnvelope& operator=(const cDspVoiceEnvelope&) = delete;

    void nextSection() noexcept override;
    void setSampleRate(float rate) noexcept override;

    // Note start: value 0, then section 0 (empty sections are crossed at once).
    void start() noexcept;
    // Release jump: section k starts from the current value; k outside 0..11 does nothing.
    void jumpToSection(int k) noexcept;
    // One tick; returns the new value.
    float tick() noexcept
    {
        m_current->process(&m_value);
        return m_value;
    }

    int getSectionIndex() const noexcept { return m_current->m_index; }

    cDspVoiceEnvZero m_zero[kMaxSections];
    float m_value = 0.0f;
    int32_t m_sectionCount = 0;
    int32_t m_index = 0;
    cDspVoiceEnvBase* m_current;
    cDspVoiceEnvBase* m_sections[kMaxSections];

protected:
    void attachSection(int index, cDspVoiceEnvBase& section) noexcept;
};
