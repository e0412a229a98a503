#include "instruments/layers/cPluginComponentSynthBass.h"

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "instruments/layers/cPluginZonePlayer.h"

namespace
{
constexpr int kReleaseVelocity = 64;

// The engine clock: the layer's time rules follow the rendered audio.
int32_t nowMs(const cPluginBase* owner) noexcept
{
    return owner != nullptr ? owner->getClockMilliseconds() : 0;
}
}

cSynthBassKeyboard::cSynthBassKeyboard() = default;

cPluginComponentSynthBass::cPluginComponentSynthBass()
{
    m_current.m_voices.reserve(cPluginLayerVoices::kCapacity);
}

bool cSynthBassKeyboard::remove(int key) noexcept
{
    for (size_t i = 0; i < m_count; ++i)
    {
        if (m_records[i].m_key != key)
            continue;
        for (size_t j = i + 1; j < m_count; ++j)
        {
            m_records[j - 1].m_key = m_records[j].m_key;
            m_records[j - 1].m_velocity = m_records[j].m_velocity;
        }
        --m_count;
        return true;
    }
    return false;
}

void cSynthBassKeyboard::append(int key, int velocity) noexcept
{
    // remove() runs first for the same key, and keys are 0..127, so there is always room; the
    // check keeps a stray key from writing past the table.
    if (m_count >= static_cast<size_t>(kKeyCount))
        return;
    cAllocatedSynthBassKey& record = m_records[m_count++];
    record.m_key = key;
    record.m_velocity = velocity;
    record.m_time = 0;
    record.m_state = KeyStateOn;
}

void cPluginComponentSynthBass::attach(cPluginBase* owner)
{
    m_owner = owner;
    // No noise yet: the first one plays whenever the engine clock started.
    m_lastNoiseTime = static_cast<int32_t>(static_cast<uint32_t>(nowMs(owner)) - static_cast<uint32_t>(kNoiseIntervalMs));
}

void cPluginComponentSynthBass::releaseCurrent() noexcept
{
    cPluginLayerVoices::release(m_current.m_voices, m_current.m_key, kReleaseVelocity);
    m_current.m_voices.clear();
    m_current.m_state = 0;
}

void cPluginComponentSynthBass::noteOn(int key, int velocity)
{
    if (static_cast<unsigned>(key) >= static_cast<unsigned>(cSynthBassKeyboard::kKeyCount))
        return;
    m_keyboard.remove(key);
    m_keyboard.append(key, velocity);
    releaseCurrent();
    keyOn(key, velocity);
}

void cPluginComponentSynthBass::noteOff(int key, int)
{
    // Last-note priority: the sounding key coming up hands the note back to the key struck most
    // recently of those still down, or ends it with the last key; other keys change nothing.
    if (!m_keyboard.remove(key) || m_current.m_state != KeyStateOn)
        return;
    if (m_keyboard.getCount() == 0)
    {
        releaseCurrent();
        return;
    }
    if (key != m_current.m_key)
        return;
    releaseCurrent();
    const cAllocatedSynthBassKey& held = m_keyboard.getRecord(m_keyboard.getCount() - 1);
    // No key was struck: the returning note plays without a key noise.
    startNote(held.m_key, held.m_velocity);
}

void cPluginComponentSynthBass::keyOn(int key, int velocity) noexcept
{
    if (startNote(key, velocity))
        noiseOn(key, velocity);
}

bool cPluginComponentSynthBass::startNote(int key, int velocity) noexcept
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return false;
    m_current.m_voices.clear();
    if (cPluginLayerVoices::start(m_owner, key, velocity, kKeyLayer, 0, m_current.m_voices) == 0)
        return false;
    m_current.m_key = key;
    m_current.m_velocity = velocity;
    m_current.m_time = nowMs(m_owner);
    m_current.m_state = KeyStateOn;
    cLog::getInstance().log(1, "Plugin Component Synth Bass Key ON: %d(%d)", key, velocity);
    return true;
}

void cPluginComponentSynthBass::noiseOn(int key, int velocity) noexcept
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    const int32_t now = nowMs(m_owner);
    if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(m_lastNoiseTime)) < kNoiseIntervalMs)
        return;
    if (cPluginLayerVoices::playForKey(m_owner, key, velocity, kNoiseLayer, cPluginZonePlayer::kDisableSustain) == 0)
        return;
    cLog::getInstance().log(1, "Plugin Component Synth Bass Noise ON: %d(%d)", key, velocity);
    m_lastNoiseTime = now;
}
