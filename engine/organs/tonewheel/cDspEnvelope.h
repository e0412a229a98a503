#pragma once

#include <cstdint>

#include "instruments/dsp/cDspBase.h"

// Told by a section that it has ended.
class cDspEnvelopeContainer
{
public:
    virtual ~cDspEnvelopeContainer() = default;
    virtual void nextSection() noexcept = 0;
};

// One section of a sectioned envelope; it works on the envelope's value.
class cDspEnvelopeSection : public cDspBase
{
public:
    explicit cDspEnvelopeSection(cDspEnvelopeContainer* container) noexcept : m_container(container) {}
    ~cDspEnvelopeSection() override = default;
    virtual void process(float* value) noexcept = 0;
    virtual void start(float* value) noexcept = 0;

protected:
    cDspEnvelopeContainer* m_container;
};

// Holds one value.
class cDspEnvelopeConstant : public cDspEnvelopeSection
{
public:
    cDspEnvelopeConstant(cDspEnvelopeContainer* container, float value) noexcept
        : cDspEnvelopeSection(container), m_value(value)
    {
    }
    void process(float* value) noexcept override { *value = m_value; }
    void start(float* value) noexcept override { *value = m_value; }

private:
    float m_value;
};

// One-pole approach to a target that closes `range` decibels of the distance in its length.
class cDspEnvelopeExponetial : public cDspEnvelopeSection
{
public:
    cDspEnvelopeExponetial(cDspEnvelopeContainer* container, float seconds, float target, float rangeDb) noexcept;
    void setSampleRate(float rate) noexcept override;
    // New length (and coefficient) from now on; the running count starts again.
    void setTime(float seconds) noexcept;
    void process(float* value) noexcept override
    {
        if (m_count < m_length)
        {
            *value += (m_target - *value) * m_coefficient;
            ++m_count;
        }
        else
        {
            ++m_count;
            m_container->nextSection();
        }
    }
    void start(float* value) noexcept override
    {
        m_count = 0;
        if (m_length == 0)
            *value = m_target;
    }
    uint32_t getLength() const noexcept { return m_length; }
    float getCoefficient() const noexcept { return m_coefficient; }

private:
    void compute() noexcept;

    uint32_t m_count = 0;
    uint32_t m_length = 0;
    float m_coefficient = 1.0f;
    float m_target;
    float m_range;
    float m_seconds;
};

// Steps through up to six sections; owns the output value.
class cDspEnvelope : public cDspBase, public cDspEnvelopeContainer
{
public:
    static constexpr int kMaxSections = 6;

    cDspEnvelope() noexcept = default;
    ~cDspEnvelope() override = default;
    void setSampleRate(float rate) noexcept override;
    void nextSection() noexcept override;

    // Idle: value 0 in section 0.
    void idle() noexcept;
    // Section 1 starts from the current value.
    void trigger() noexcept;
    float process() noexcept
    {
        if (m_current != nullptr)
            m_current->process(&m_value);
        return m_value;
    }
    float getValue() const noexcept { return m_value; }
    int getSectionIndex() const noexcept { return m_sectionIndex; }

protected:
    float m_value = 0.0f;
    int32_t m_sectionCount = 0;
    int32_t m_sectionIndex = 0;
    cDspEnvelopeSection* m_current = nullptr;
    cDspEnvelopeSection* m_sections[kMaxSections] = {};
};
