#pragma once

#include <vector>

struct cTransistorContact;

// A tone oscillator of a transistor organ: sums its closed contacts into per-group levels and
// starts, re-levels or stops its sound as the sum rises above or falls to zero.
class cTransistorOscillator
{
public:
    static constexpr int kMaxGroups = 5;

    explicit cTransistorOscillator(int groupCount = kMaxGroups) noexcept : m_groupCount(groupCount) {}
    virtual ~cTransistorOscillator() = default;

    void update() noexcept;
    virtual void start() noexcept = 0;
    virtual void updateLevels() noexcept = 0;
    virtual void stop() noexcept = 0;

    int m_groupCount;
    int m_index = 0;
    int m_note = 0;
    bool m_sounding = false;
    std::vector<cTransistorContact*> m_closed;
    float m_levels[kMaxGroups] = {};
    float m_sentLevels[kMaxGroups] = {};
};
