#pragma once

#include <string>
#include <vector>

#include "organs/tonewheel/cContact.h"

// One drawbar's bus: its position, gain, the keyboard's volume factor and how it feeds the
// three lines (kind 0, 1, 2; any other kind feeds nothing).
class cBusBar
{
public:
    virtual ~cBusBar() = default;

    // What a closed contact on this bar feeds each line: line 0 gain x volume for kind 0, 1.38 x
    // that for kind 1; line 1 the volume alone for kind 1 (the percussion source); line 2 gain x
    // volume for kind 2; otherwise 0.
    void lineVolumes(float (&lines)[3]) const noexcept
    {
        lines[0] = m_kind == 0 ? m_gain * m_volume : (m_kind == 1 ? 1.38f * m_gain * m_volume : 0.0f);
        lines[1] = m_kind == 1 ? m_volume : 0.0f;
        lines[2] = m_kind == 2 ? m_gain * m_volume : 0.0f;
    }

    int m_index = 0;
    int m_value = 0;
    float m_gain = 0.0f;
    float m_volume = 1.0f;
    int m_kind = 2;
};

inline void cToneWheelLeakage::lineVolumes(float (&lines)[3]) const noexcept
{
    m_contact->m_busBar->lineVolumes(lines);
    for (float& line : lines)
        line = line * m_gain * m_control->m_value;
}

// The bus bars of one keyboard.
class cMatchingTrasformer
{
public:
    virtual ~cMatchingTrasformer() = default;
    std::vector<cBusBar> m_busBars;
};

// Consecutive keys from the lowest key.
class cContactKeyboard
{
public:
    virtual ~cContactKeyboard() = default;

    // The key of a MIDI note, or null outside the keyboard (any int is safe).
    cContactKey* findKey(int note) noexcept
    {
        const long i = static_cast<long>(note) - m_lowestKey;
        return i >= 0 && i < static_cast<long>(m_keys.size()) ? &m_keys[static_cast<size_t>(i)] : nullptr;
    }

    int m_lowestKey = 21;
    std::vector<cContactKey> m_keys;
};

// One manual of the organ: its keys and its bus bars.
class cManualKeyboard : public cContactKeyboard
{
public:
    std::vector<cBusBar>& busBars() noexcept { return m_transformer.m_busBars; }
    const std::vector<cBusBar>& busBars() const noexcept { return m_transformer.m_busBars; }

    std::string m_name;
    cMatchingTrasformer m_transformer;
};
