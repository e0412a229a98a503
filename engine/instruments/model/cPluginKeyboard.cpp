/*
 * Tracks, for one instrument, the keys it holds and the state of the sustain and sostenuto pedals,
 * and decides which note and controller messages that instrument still takes. Only an open
 * keyboard takes note-ons, but note-offs reach it whether open or closed. When it closes, a
 * sustain above the pedal threshold or an active sostenuto is latched into held flags, and later
 * pedal-up messages clear them. Notes are kept oldest first, so note-offs and releases remove the
 * earliest match. isFinished turns true only once the keyboard is closed, holds no notes and
 * neither pedal still holds sound.
 */
#include "instruments/model/cPluginKeyboard.h"

#include <cstddef>

#include "core/runtime/cResidentReserve.h"
#include "instruments/model/cPianoStrings.h"

cPluginKeyboard::cPluginKeyboard()
{
    // A hand rarely holds more; beyond this the list grows as needed.
    reserveResident(m_notes, 128);
}

void cPluginKeyboard::open()
{
    // Opening an already open keyboard keeps the notes it holds.
    if (m_open)
        return;
    m_open = true;
    m_notes.clear();
}

void cPluginKeyboard::restart() noexcept
{
    m_open = false;
    m_sustainHeld = false;
    m_sostenutoHeld = false;
    m_notes.clear();
    m_sustainValue = 0;
    m_sostenutoPedal = false;
    m_sostenutoActive = false;
}

void cPluginKeyboard::close()
{
    if (!m_open)
        return;
    m_open = false;
    // Only a keyboard closed under a pressed pedal stays on to receive that pedal's release. With
    // sustain at or below the threshold and no active sostenuto, it can finish as soon as its
    // notes are gone.
    if (m_sustainValue > cPianoStrings::getPedalThreshold())
        m_sustainHeld = true;
    if (m_sostenutoActive)
        m_sostenutoHeld = true;
}

bool cPluginKeyboard::noteOn(int key, int velocity, int playedKey)
{
    if (!m_open)
        return false;
    // At 512 held notes the oldest is dropped before the new one is added, so the list never
    // exceeds the limit.
    if (m_notes.size() >= static_cast<size_t>(kHeldNoteLimit))
        m_notes.erase(m_notes.begin());
    m_notes.emplace_back(key, velocity, playedKey);
    return true;
}

bool cPluginKeyboard::noteOff(int key, int, int& playedKey)
{
    // The front-to-back scan releases the oldest note of that key, so a key pressed twice needs
    // two note-offs.
    for (auto it = m_notes.begin(); it != m_notes.end(); ++it)
    {
        if (it->m_key == key)
        {
            playedKey = it->m_playedKey;
            m_notes.erase(it);
            return true;
        }
    }
    return false;
}

bool cPluginKeyboard::releaseOldest(int& key, int& playedKey) noexcept
{
    if (m_notes.empty())
        return false;
    key = m_notes.front().m_key;
    playedKey = m_notes.front().m_playedKey;
    m_notes.erase(m_notes.begin());
    return true;
}

bool cPluginKeyboard::controlChange(int controller, int value)
{
    switch (controller)
    {
    case 64:
        return sustainChange(value);
    case 66:
        return sostenutoChange(value);
    // All Sound Off forgets every held note without sending a note-off for any of them.
    case 120:
        m_notes.clear();
        return true;
    case 121:
        // Reset All Controllers acts only with value 0. Any other value is still passed on but
        // changes nothing here.
        if (value == 0)
            resetAllControllers();
        return true;
    default:
        return true;
    }
}

bool cPluginKeyboard::sustainChange(int value)
{
    // A closed keyboard latched under sustain still takes sustain values and lets go once one at
    // or below the threshold arrives. A closed keyboard that is not latched refuses the pedal.
    if (m_sustainHeld)
    {
        m_sustainValue = value;
        if (value <= cPianoStrings::getPedalThreshold())
            m_sustainHeld = false;
        return true;
    }
    if (m_open)
    {
        m_sustainValue = value;
        return true;
    }
    return false;
}

bool cPluginKeyboard::sostenutoChange(int value)
{
    const bool down = value >= kSostenutoDown;
    // A press counts only as an edge from pedal-up with notes held. The pedal is marked down even
    // when a closed, unlatched keyboard refuses it.
    if (down && !m_sostenutoPedal && !m_notes.empty())
    {
        m_sostenutoPedal = true;
        if (m_sostenutoHeld || m_open)
        {
            m_sostenutoActive = true;
            return true;
        }
        return false;
    }
    if (!down && m_sostenutoPedal)
    {
        m_sostenutoPedal = false;
        if (m_sostenutoHeld)
        {
            m_sostenutoActive = false;
            m_sostenutoHeld = false;
            return true;
        }
        if (m_open)
        {
            m_sostenutoActive = false;
            return true;
        }
        return false;
    }
    // Pedal unchanged, or pressed while no note is held.
    m_sostenutoPedal = down;
    // A latched keyboard whose sostenuto is no longer active drops its latch here.
    if (m_sostenutoHeld)
    {
        if (!m_sostenutoActive)
            m_sostenutoHeld = false;
        return true;
    }
    return m_open;
}

void cPluginKeyboard::resetAllControllers()
{
    // This follows the same paths as the pedal-up messages: sustain goes to 0 only where
    // sustainChange would accept a value.
    if (m_sustainHeld)
    {
        m_sustainValue = 0;
        m_sustainHeld = false;
    }
    else if (m_open)
    {
        m_sustainValue = 0;
    }

    if (m_sostenutoPedal)
    {
        m_sostenutoPedal = false;
        if (m_sostenutoHeld)
        {
            m_sostenutoActive = false;
            m_sostenutoHeld = false;
        }
        else if (m_open)
        {
            m_sostenutoActive = false;
        }
    }
    else if (m_sostenutoHeld && !m_sostenutoActive)
    {
        m_sostenutoHeld = false;
    }
}

bool cPluginKeyboard::isFinished() const noexcept
{
    return !m_open && m_notes.empty() && m_sustainValue <= cPianoStrings::getPedalThreshold() &&
           !m_sostenutoActive;
}
