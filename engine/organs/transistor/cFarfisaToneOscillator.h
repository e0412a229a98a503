#pragma once

#include <vector>

class cDspFarfisaVoice;
class cPluginCommonFarfisa;
struct cFarfisaContact;

// One of the 73 oscillators (index 1 sounds note 36): sums its closed contacts into five
// footage-group levels and keeps its voice in the engine while any level is above zero.
class cFarfisaToneOscillator
{
public:
    static constexpr int kGroupCount = 5;

    cFarfisaToneOscillator() = default;
    virtual ~cFarfisaToneOscillator() = default;

    // Recomputes the levels from the closed contacts and starts, re-levels or stops the voice.
    void update() noexcept;
    void start() noexcept;
    void updateLevels() noexcept;
    void stop() noexcept;

    int m_index = 0;
    int m_note = 0;
    cPluginCommonFarfisa* m_owner = nullptr;
    bool m_sounding = false;
    cDspFarfisaVoice* m_voice = nullptr;
    std::vector<cFarfisaContact*> m_closed;
    float m_levels[kGroupCount] = {};
    float m_sentLevels[kGroupCount] = {};
};
