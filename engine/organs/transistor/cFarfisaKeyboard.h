#pragma once

#include <string>
#include <vector>

class cFarfisaToneOscillator;

// A bus bar: one tab-switched footage line of a manual. Step 0 (off) or 8 (on).
struct cFarfisaBusBar
{
    int m_index = 0;
    int m_step = 0;
    float m_level = 0.0f;
    float m_volume = 1.0f;
    int m_group = 0;
};

// A key contact: feeds one oscillator into one bus bar at a fixed level while closed.
struct cFarfisaContact
{
    cFarfisaToneOscillator* m_oscillator = nullptr;
    cFarfisaBusBar* m_busBar = nullptr;
    float m_level = 0.0f;
    bool m_closed = false;

    float getLevel() const noexcept
    {
        return m_busBar != nullptr ? m_busBar->m_level * m_busBar->m_volume * m_level : 0.0f;
    }
    int getGroup() const noexcept { return m_busBar != nullptr ? m_busBar->m_group : 0; }
};

struct cFarfisaKeyContact
{
    std::vector<cFarfisaContact> m_contacts;
    bool m_pressed = false;
};

// One keyboard (upper, lower or pedal) with its bus bars. Built once; pointers between
// contacts, bars and oscillators stay valid for the organ's life.
struct cFarfisaManualKeyboard
{
    std::string m_name;
    int m_firstKey = 21;
    std::vector<cFarfisaBusBar> m_bars;
    std::vector<cFarfisaKeyContact> m_keys;
};
