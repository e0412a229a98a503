#pragma once

#include <cstdint>

#include "bank/model/cXGenerator.h"
#include "bank/model/cXModulatorSource.h"

// The identity of a modulator: two sources, the transform and the destination generator.
// Keys order a modulator list; identical keys name the same modulator.
class cXModulatorKey
{
public:
    enum Transform : int32_t { kLinearValue = 0, kAbsoluteValue = 2 };

    cXModulatorKey() noexcept = default;
    cXModulatorKey(const cXModulatorSource& source, const cXModulatorSource& amountSource,
                   int32_t transform, int32_t destination) noexcept
        : m_source(source), m_amountSource(amountSource), m_transform(transform), m_destination(destination)
    {
    }
    cXModulatorKey(const cXModulatorKey&) noexcept = default;
    cXModulatorKey& operator=(const cXModulatorKey&) noexcept = default;
    virtual ~cXModulatorKey() = default;

    // The contribution to the destination generator: amount × source × amount source,
    // truncated toward zero (saturating at the 32-bit limits). An amount of 0 reads nothing.
    cXGenerator evaluate(cXModulatorSourceGet& getter, int16_t amount) const noexcept;
    bool isNoteOn() const noexcept { return m_source.isNoteOnSource() && m_amountSource.isNoteOnSource(); }
    const char* getTransformName() const noexcept;

    bool operator<(const cXModulatorKey& other) const noexcept;
    bool operator==(const cXModulatorKey& other) const noexcept
    {
        return m_destination == other.m_destination && m_transform == other.m_transform
               && m_amountSource == other.m_amountSource && m_source == other.m_source;
    }
    bool operator!=(const cXModulatorKey& other) const noexcept { return !(*this == other); }

    cXModulatorSource m_source;
    cXModulatorSource m_amountSource;
    int32_t m_transform = kLinearValue;
    int32_t m_destination = 0;
};
