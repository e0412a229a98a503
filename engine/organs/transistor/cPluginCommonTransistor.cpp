/*
 * Shared base of both transistor organs. It holds the upper, lower and pedal keyboards and tracks
 * which manuals are registered and which one is current. It routes key, controller and panel
 * messages to the keyboards. Output settings go to the effect module as parameters, posted through
 * the current manual's container and audio thread. A parameter is dropped while the module,
 * container or audio thread is missing. A key-up or sound-off parameter is sent only once no key
 * is held on any keyboard.
 */
#include "organs/transistor/cPluginCommonTransistor.h"

#include <algorithm>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/CMidiChannel.h"
#include "effects/modules/cDspEffect.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/frame/cPluginManualBase.h"
#include "organs/transistor/cDspTransistorOutput.h"

namespace
{
int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

cPluginCommonTransistor::cPluginCommonTransistor(const OutputIds& ids) : m_ids(ids)
{
    // Registration runs on the audio thread; the list never holds more than a few manuals.
    m_manuals.reserve(16);
}

cTransistorKeyboard& cPluginCommonTransistor::getKeyboard(int manual) noexcept
{
    // Index 1 is the lower keyboard and 2 the pedal; any other index, negative ones included, is
    // the upper.
    if (manual == 1)
        return m_lower;
    if (manual == 2)
        return m_pedal;
    return m_upper;
}

cPluginContainer* cPluginCommonTransistor::getContainer() const noexcept
{
    // Null until a manual has registered, so sends made before then are dropped.
    return m_current != nullptr ? m_current->getContainer() : nullptr;
}

void cPluginCommonTransistor::sendEffectPrm(int id, int value) noexcept
{
    cPluginContainer* container = getContainer();
    if (m_effect != nullptr && container != nullptr && container->getAudioThread() != nullptr)
        container->getAudioThread()->postSetParameter(m_effect, id, value);
}

void cPluginCommonTransistor::registerCommon(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onRegisterCommon: %s, manual:%d", manual->getPath().c_str(), manual->getManualIndex());
    m_current = manual;
}

void cPluginCommonTransistor::unregisterCommon(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onUnregisterCommon: %s, manual:%d", manual->getPath().c_str(),
                            manual->getManualIndex());
    // The leaving manual becomes current, so the sends that follow still reach its container.
    m_current = manual;
    releaseAllKeys();
}

void cPluginCommonTransistor::releaseAllKeys() noexcept
{
    m_upper.allKeysOff();
    m_lower.allKeysOff();
    m_pedal.allKeysOff();
}

void cPluginCommonTransistor::onRegisterManual(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onRegisterManual: %s, manual:%d", manual->getPath().c_str(), manual->getManualIndex());
    cPluginContainer* container = manual->getContainer();
    // The keyboard's volume starts from the channel's CC 7 when its manual registers.
    if (container != nullptr && container->getMidiChannel() != nullptr)
        getKeyboard(manual->getManualIndex()).setVolume(container->getMidiChannel()->getController(7));
    m_manuals.push_back(manual);
}

void cPluginCommonTransistor::onUnregisterManual(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onUnregisterManual: %s, manual:%d", manual->getPath().c_str(),
                            manual->getManualIndex());
    // Every entry for this manual is removed. When the current manual leaves and others remain,
    // the first remaining one becomes current; when none remain, m_current is left as it is.
    m_manuals.erase(std::remove(m_manuals.begin(), m_manuals.end(), manual), m_manuals.end());
    if (manual == m_current && !m_manuals.empty())
        m_current = m_manuals.front();
}

void cPluginCommonTransistor::onKeyOn(int manual, int key, int velocity)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onKeyOn[%s]:%d, %d", getKeyboard(manual).m_name.c_str(), key, velocity);
    getKeyboard(manual).keyOn(key);
}

void cPluginCommonTransistor::onKeyOff(int manual, int key, int velocity)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onKeyOff[%s]:%d, %d", getKeyboard(manual).m_name.c_str(), key, velocity);
    getKeyboard(manual).keyOff(key);
    // The key-up parameter is sent only when this release leaves no key held on any keyboard, so
    // the module's tail starts ringing out then.
    if (!anyKeyPressed())
        sendEffectPrm(cDspTransistorOutput::kKeysUpId, 1);
}

void cPluginCommonTransistor::onAllKeyOff(int manual)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onAllKeyOff[%s]", getKeyboard(manual).m_name.c_str());
    getKeyboard(manual).allKeysOff();
    if (!anyKeyPressed())
        sendEffectPrm(cDspTransistorOutput::kKeysUpId, 1);
}

bool cPluginCommonTransistor::anyKeyPressed() const noexcept
{
    // Scans every key of all three keyboards and stops at the first one held.
    for (const cTransistorKeyboard* keyboard : { &m_upper, &m_lower, &m_pedal })
        for (const cTransistorKeyContact& key : keyboard->m_keys)
            if (key.m_pressed)
                return true;
    return false;
}

void cPluginCommonTransistor::onSoundOff(int)
{
    // A key another manual holds still sounds through the module.
    if (!anyKeyPressed())
        sendEffectPrm(cDspTransistorOutput::kSoundOffId, 1);
}

bool cPluginCommonTransistor::ringsOut() const noexcept
{
    // True while the module still rings and no key is held, so the tail is all that remains.
    return m_effect != nullptr && m_effect->isRinging() && !anyKeyPressed();
}

void cPluginCommonTransistor::onControlChange(int manual, int controller, int value)
{
    cLog& log = cLog::getInstance();
    cTransistorKeyboard& keyboard = getKeyboard(manual);
    if (log.isEnabled(1))
        log.log(1, "onControlChange[%s]:%d, %d", keyboard.m_name.c_str(), controller, value);
    // Values are clamped to 0..127 before they are used.
    value = clampTo(value, 0, 127);
    if (controller == 7)
    {
        // CC 7 sets the volume of this manual's keyboard only, and the oscillators are recomputed
        // only when setVolume reports a change.
        if (keyboard.setVolume(value))
            updateAllOscillators();
    }
    else if (controller == 11)
        sendEffectPrm(m_ids.expression, value);
}

void cPluginCommonTransistor::onEffectPrmChange(int manual, int id, int value)
{
    cLog& log = cLog::getInstance();
    // Effect parameter changes are only logged here.
    if (log.isEnabled(1))
        log.log(1, "onEffectPrmChange[%s]:%d, %d", getKeyboard(manual).m_name.c_str(), id, value);
}

bool cPluginCommonTransistor::outputControl(int manual, int index, int value) noexcept
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onPrmChange[%s]:%d, %d", getKeyboard(manual).m_name.c_str(), index, value);
    // Cabinet parameters are offsets from firstCabinet: 0 switch, 1 speed, 2 brake, 3 and 4 horn
    // slow and fast, 5 and 6 horn acceleration and deceleration, 7 and 8 bass slow and fast, 9 and
    // 10 bass acceleration and deceleration. For example, index 43 with value 10 is clamped to 20
    // and sent to firstCabinet + 7.
    const int cabinet = m_ids.firstCabinet;
    if (index == 32)
        sendEffectPrm(m_ids.vibratoOn, clampTo(value, 0, 1));
    else if (index == 34)
        sendEffectPrm(m_ids.vibratoType, clampTo(value, 0, 5));
    else if (index >= 36 && index <= 38) // switch, speed, brake
        sendEffectPrm(cabinet + index - 36, clampTo(value, 0, 1));
    else if (index == 39 || index == 43) // horn, bass slow speed
        sendEffectPrm(cabinet + (index == 39 ? 3 : 7), clampTo(value, 20, 100));
    else if (index == 40 || index == 44) // horn, bass fast speed
        sendEffectPrm(cabinet + (index == 40 ? 4 : 8), clampTo(value, 300, 500));
    else if (index == 41 || index == 42) // horn acceleration, deceleration
        sendEffectPrm(cabinet + 5 + index - 41, clampTo(value, 2, 150));
    else if (index == 45 || index == 46) // bass acceleration, deceleration
        sendEffectPrm(cabinet + 9 + index - 45, clampTo(value, 2, 150));
    else if (index == 47)
        sendEffectPrm(m_ids.level, clampTo(value, 0, 127));
    else if (index == 49)
        sendEffectPrm(m_ids.floor, clampTo(value, 0, 127));
    else if (index >= 56 && index <= 63)
        sendEffectPrm(m_ids.firstAmp + index - 56, value);
    else if (index == 64)
        sendEffectPrm(m_ids.rotaryKind, clampTo(value, 0, 1));
    else
        return false;
    // True means the index was an output control, so onPrmChange handles it no further.
    return true;
}
