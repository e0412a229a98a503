/*
 * Runs the key-to-sound path of both transistor organs. A key closes each of its contacts by
 * adding it to its oscillator's closed list. The oscillator then sums its closed contacts per
 * group to decide whether to start, re-level or stop.
 */
#include "organs/transistor/cTransistorKeyboard.h"

#include <algorithm>

void cTransistorOscillator::update() noexcept
{
    float total = 0.0f;
    // The sums are rebuilt from the closed list on every call, so a change to a bar's step or
    // volume reaches them at the next update.
    for (float& level : m_levels)
        level = 0.0f;
    for (const cTransistorContact* contact : m_closed)
    {
        const int group = contact->getGroup();
        if (group < 0 || group >= m_groupCount)
            continue;
        const float v = contact->getLevel();
        m_levels[group] += v;
        total += v;
    }
    // A sum of zero, as when every bar is at step 0, stops a sounding oscillator even while its
    // keys stay down.
    if (m_sounding && total > 0.0f)
        updateLevels();
    else if (m_sounding)
        stop();
    else if (total > 0.0f)
        start();
}

void cTransistorKeyboard::keyOn(int key) noexcept
{
    const int k = key - m_firstKey;
    if (k < 0 || k >= static_cast<int>(m_keys.size()))
        return;
    cTransistorKeyContact& keyContact = m_keys[static_cast<size_t>(k)];
    // A repeated key-on is ignored, so no contact is added to a closed list twice.
    if (keyContact.m_pressed)
        return;
    for (cTransistorContact& contact : keyContact.m_contacts)
    {
        if (contact.m_closed || contact.m_oscillator == nullptr)
            continue;
        contact.m_oscillator->m_closed.push_back(&contact);
        contact.m_closed = true;
        contact.m_oscillator->update();
    }
    keyContact.m_pressed = true;
}

void cTransistorKeyboard::keyOff(int key) noexcept
{
    const int k = key - m_firstKey;
    if (k < 0 || k >= static_cast<int>(m_keys.size()))
        return;
    cTransistorKeyContact& keyContact = m_keys[static_cast<size_t>(k)];
    if (!keyContact.m_pressed)
        return;
    for (cTransistorContact& contact : keyContact.m_contacts)
    {
        if (!contact.m_closed || contact.m_oscillator == nullptr)
            continue;
        std::vector<cTransistorContact*>& closed = contact.m_oscillator->m_closed;
        // Only the first match is erased; keyOn's guards keep each contact in the list at most
        // once.
        auto found = std::find(closed.begin(), closed.end(), &contact);
        if (found != closed.end())
            closed.erase(found);
        contact.m_closed = false;
        contact.m_oscillator->update();
    }
    keyContact.m_pressed = false;
}

void cTransistorKeyboard::allKeysOff() noexcept
{
    for (size_t k = 0; k < m_keys.size(); ++k)
        if (m_keys[k].m_pressed)
            keyOff(m_firstKey + static_cast<int>(k));
}

bool cTransistorKeyboard::setVolume(int value) noexcept
{
    // Example: 64 gives 64/127, about 0.504, which squares to about 0.254. The bars are not
    // re-summed here, so oscillators keep their old levels until their next update.
    value = value < 0 ? 0 : (value > 127 ? 127 : value);
    const float x = static_cast<float>(value) / 127.0f;
    bool changed = false;
    for (cTransistorBusBar& bar : m_bars)
        if (bar.m_volume != x * x)
        {
            bar.m_volume = x * x;
            changed = true;
        }
    return changed;
}
