#pragma once

#include <string>
#include <vector>

#include "organs/transistor/cTransistorOscillator.h"

// A bus bar (drawbar or tab line) of a transistor organ manual.
struct cTransistorBusBar
{
    int m_index = 0;
    int m_step = 0;
    float m_level = 0.0f;
    float m_volume = 1.0f;
    int m_group = 0;
};

// A key contact: feeds one oscillator into one bus bar at a fixed level while closed.
struct cTransistorContact
{
    cTransistorOscillator* m_oscillator = nullptr;
    cTransistorBusBar* m_busBar = nullptr;
    float m_level = 0.0f;
    bool m_closed = false;

    float getLevel() const noexcept
    {
        return m_busBar != nullptr ? m_busBar->m_level * m_busBar->m_volume * m_level : 0.0f;
    }
    int getGroup() const noexcept { return m_busBar != nullptr ? m_busBar->m_group : 0; }
};

struct cTransistorKeyContact
{
    std::vector<cTransistorContact> m_contacts;
    bool m_pressed = false;
};

// One keyboard (upper, lower or pedal) with its bus bars. Built once; pointers between
// contacts, bars and oscillators stay valid for the organ's life. Keys outside it are ignored.
struct cTransistorKeyboard
{
    std::string m_name;
    int m_firstKey = 21;
    std::vector<cTransistorBusBar> m_bars;
    std::vector<cTransistorKeyContact> m_keys;

    void keyOn(int key) noexcept;
    void keyOff(int key) noexcept;
    void allKeysOff() noexcept;
    // Sets every bar's volume to (value / 127)^2; true when one changed.
    bool setVolume(int value) noexcept;
};

// The drawbar step gains both transistor organs share (steps 0..8).
inline constexpr float kTransistorStepLevels[9] = { 0.0f,    0.0509f, 0.0678f, 0.1187f, 0.1951f,
                                                    0.3072f, 0.4753f, 0.7147f, 1.0f };
