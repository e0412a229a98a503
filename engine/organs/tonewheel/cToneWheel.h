#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class cPluginCommonToneWheel;
class cSynthVoice;
class cToneWheelLeakage;

// A voice started for a wheel and the serial it had then; the pool may have given the voice to
// another note since.
struct cToneWheelVoice
{
    cSynthVoice* voice;
    uint32_t id;
};

// One tone wheel: the MIDI note it plays, its level, the links of closed contacts that pick
// it up, its three line sums and the voices that sound it.
class cToneWheel
{
public:
    static constexpr int kMaxVoices = 8;

    cToneWheel(int index, cPluginCommonToneWheel* owner, float levelDb);
    virtual ~cToneWheel() = default;

    // Sums over the active links, times the level; returns the total.
    float recomputeSums() noexcept;
    // The sums as they were with the active links whose removal mark is 1..removedUpTo left
    // out: summed in the same order, so they equal what recomputeSums gave at that step.
    void sumLinks(int removedUpTo, float (&sums)[3]) const noexcept;
    static float totalOf(const float (&sums)[3]) noexcept { return sums[0] + sums[1] + sums[2]; }
    float getTotal() const noexcept { return totalOf(m_sum); }
    // Starts, updates or releases the voices after the sums changed.
    void follow() noexcept;
    // The same with the sums of the active links already taken (as sumLinks(0, sums) gives them).
    void follow(const float (&sums)[3]) noexcept;
    void wheelOn() noexcept;
    void wheelOff() noexcept;
    void updateVolume() noexcept;

    int m_index;
    int m_note;
    cPluginCommonToneWheel* m_owner;
    bool m_playing = false;
    std::vector<cToneWheelVoice> m_voices;
    std::vector<cToneWheelLeakage*> m_activeLinks;
    float m_level;
    float m_sum[3] = { 0.0f, 0.0f, 0.0f };
    float m_sent[3] = { 0.0f, 0.0f, 0.0f };
    bool m_enabled = true;
    // Links a key operation under way has added to or marked for removal from this wheel.
    int m_touches = 0;
};

// The 91 wheels, wheel n at position n - 1.
class cToneGenerator
{
public:
    static constexpr int kWheelCount = 91;
    virtual ~cToneGenerator() = default;

    cToneWheel* findWheel(int index) noexcept
    {
        return index >= 1 && index <= static_cast<int>(m_wheels.size()) ? &m_wheels[static_cast<size_t>(index - 1)]
                                                                         : nullptr;
    }
    bool anyPlaying() const noexcept;

    std::vector<cToneWheel> m_wheels;
};
