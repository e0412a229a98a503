/*
 * Holds the pipe organ's state shared by all its manuals: three cPipeOrganManual objects (upper,
 * lower, pedal), the registered plugin manuals with one master among them, and a single
 * cDspEffectPipe module. The registration calls pick the master, set up the manuals and post the
 * module to the master's audio thread. Key, controller and parameter calls from any manual go to
 * the right manual, or are posted to the module as parameter ids 1001..1006 and 1099. A coupler
 * copies upper keys onto the lower manual. Per-key arrays track which keys the upper manual, the
 * lower manual and the coupler each hold, so a lower key ends only when nothing holds it.
 */
#include "organs/pipe/cPluginCommonPipe.h"

#include <algorithm>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/CMidiChannel.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectClass.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/frame/cPluginManualBase.h"
#include "organs/pipe/cDspEffectPipe.h"

namespace
{
// Maps register levels 0..8 to stop volumes; level 4 gives 56 and level 8 gives 127.
constexpr int kLevelTable[9] = { 0, 28, 33, 44, 56, 70, 88, 107, 127 };

int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}

bool validKey(int key) noexcept
{
    return key >= 0 && key < cPluginCommonPipe::kKeyCount;
}
}

cPluginCommonPipe::cPluginCommonPipe()
{
    // Registration happens on the audio thread; the list never holds more than a few manuals.
    m_manuals.reserve(16);
    cLog::getInstance().log(1, "Allocate cPluginCommonPipe");
}

cPluginCommonPipe::~cPluginCommonPipe()
{
    cLog::getInstance().log(1, "Delete cPluginCommonPipe");
    if (!m_effectPosted)
        delete m_effect;
}

void cPluginCommonPipe::prepare(unsigned)
{
    // Creates the module only before any registration; onRegisterCommon creates it itself if this
    // never ran.
    if (m_effect == nullptr && m_master == nullptr)
        m_effect = cDspEffectClass::create(cDspEffectClass::kKindPipe);
}

cPipeOrganManual& cPluginCommonPipe::getManual(int manual) noexcept
{
    // Index 0, and any unknown index, give the upper manual.
    if (manual == 1)
        return m_lower;
    if (manual == 2)
        return m_pedal;
    return m_upper;
}

cPluginContainer* cPluginCommonPipe::getMasterContainer() const noexcept
{
    return m_master != nullptr ? m_master->getContainer() : nullptr;
}

cXPreset* cPluginCommonPipe::getMasterPreset() const noexcept
{
    return m_master != nullptr ? m_master->getPreset() : nullptr;
}

void cPluginCommonPipe::post(int id, int value) noexcept
{
    cPluginContainer* container = getMasterContainer();
    // Without a module, container or audio thread the value is dropped, not queued.
    if (m_effect != nullptr && container != nullptr && container->getAudioThread() != nullptr)
        container->getAudioThread()->postSetParameter(m_effect, id, value);
}

void cPluginCommonPipe::setupPipeOrgan()
{
    cLog::getInstance().log(1, "setupPipeOrgan");
    m_upper.setup(this, 0, "Upper");
    m_lower.setup(this, 1, "Lower");
    m_pedal.setup(this, 2, "Pedal");
}

void cPluginCommonPipe::onRegisterCommon(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onRegisterCommon: %s, manual:%d", manual->getPath().c_str(), manual->getManualIndex());
    m_master = manual;
    m_coupler = 0;
    // The coupler starts off and all key tracking is cleared, without ending any key.
    std::fill(std::begin(m_upperKeys), std::end(m_upperKeys), 0);
    std::fill(std::begin(m_lowerKeys), std::end(m_lowerKeys), 0);
    std::fill(std::begin(m_coupledKeys), std::end(m_coupledKeys), 0);
    setupPipeOrgan();
    cPluginContainer* container = manual->getContainer();
    // The module is posted only once; m_effectPosted then stays set, so the destructor no longer
    // deletes it.
    if (!m_effectPosted && container != nullptr && container->getAudioThread() != nullptr)
    {
        if (m_effect == nullptr)
            m_effect = cDspEffectClass::create(cDspEffectClass::kKindPipe);
        container->getAudioThread()->postAddEffect(m_effect);
        m_effectPosted = true;
    }
    if (container != nullptr && container->getMidiChannel() != nullptr)
        post(1001, container->getMidiChannel()->getController(11));
}

void cPluginCommonPipe::onRegisterManual(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onRegisterManual: %s, manual:%d", manual->getPath().c_str(), manual->getManualIndex());
    cPluginContainer* container = manual->getContainer();
    if (container != nullptr && container->getMidiChannel() != nullptr)
        getManual(manual->getManualIndex()).setVolume(container->getMidiChannel()->getController(7), false);
    m_manuals.push_back(manual);
}

void cPluginCommonPipe::onUnregisterManual(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onUnregisterManual: %s, manual:%d", manual->getPath().c_str(),
                            manual->getManualIndex());
    m_manuals.erase(std::remove(m_manuals.begin(), m_manuals.end(), manual), m_manuals.end());
    // If the master leaves, the first remaining manual becomes master; with none left, m_master is
    // unchanged.
    if (manual == m_master && !m_manuals.empty())
        m_master = m_manuals.front();
}

void cPluginCommonPipe::onUnregisterCommon(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onUnregisterCommon: %s, manual:%d", manual->getPath().c_str(),
                            manual->getManualIndex());
    m_master = manual;
    // The organ goes away: nothing it started may keep sounding.
    m_upper.releaseAllKeys();
    m_lower.releaseAllKeys();
    m_pedal.releaseAllKeys();
    cPluginContainer* container = manual->getContainer();
    // Once the release is posted the pointer is dropped, so the destructor deletes nothing.
    if (m_effect != nullptr && m_effectPosted)
    {
        if (container != nullptr && container->getAudioThread() != nullptr)
            container->getAudioThread()->postReleaseEffect(m_effect);
        m_effect = nullptr;
    }
}

void cPluginCommonPipe::onKeyOn(int manual, int key, int velocity)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onKeyOn[%s]:%d, %d", getManual(manual).m_name.c_str(), key, velocity);
    // Keys outside 0..127 are dropped after logging.
    if (!validKey(key))
        return;
    switch (manual)
    {
    case 0:
        m_upperKeys[key] = 1;
        // With the coupler on, an upper key also plays the lower manual and is marked as coupled,
        // so the lower manual's own key-off leaves it sounding.
        if (m_coupler == 1)
        {
            m_coupledKeys[key] = 1;
            m_lower.keyOn(key, velocity);
        }
        m_upper.keyOn(key, velocity);
        break;
    case 1:
        m_lowerKeys[key] = 1;
        m_lower.keyOn(key, velocity);
        break;
    case 2:
        m_pedal.keyOn(key, velocity);
        break;
    default:
        // Unknown manual indexes play the upper manual.
        m_upper.keyOn(key, velocity);
        break;
    }
}

void cPluginCommonPipe::onKeyOff(int manual, int key, int velocity)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onKeyOff[%s]:%d, %d", getManual(manual).m_name.c_str(), key, velocity);
    if (!validKey(key))
        return;
    switch (manual)
    {
    case 0:
    {
        // Read before clearing: a coupled lower key ends only when the lower manual does not hold
        // it itself.
        const bool coupled = m_coupledKeys[key] == 1;
        m_upperKeys[key] = 0;
        if (coupled)
        {
            m_coupledKeys[key] = 0;
            if (m_lowerKeys[key] == 0)
                m_lower.keyOff(key, velocity);
        }
        m_upper.keyOff(key, velocity);
        break;
    }
    case 1:
        m_lowerKeys[key] = 0;
        // The coupler still holds it.
        if (m_coupledKeys[key] == 0)
            m_lower.keyOff(key, velocity);
        break;
    case 2:
        m_pedal.keyOff(key, velocity);
        break;
    default:
        m_upper.keyOff(key, velocity);
        break;
    }
}

void cPluginCommonPipe::setCoupler(int level) noexcept
{
    // Levels 5..8 engage the coupler and 0..4 release it; repeats within the same range do
    // nothing.
    if (level >= 5 && m_coupler == 0)
    {
        m_coupler = 1;
        // Upper keys already down join the lower manual at velocity 64.
        for (int key = 0; key < kKeyCount; ++key)
            if (m_upperKeys[key] == 1)
            {
                m_coupledKeys[key] = 1;
                m_lower.keyOn(key, 64);
            }
    }
    else if (level <= 4 && m_coupler == 1)
    {
        m_coupler = 0;
        // Keys the coupler alone held end on the lower manual; keys also down there keep sounding.
        for (int key = 0; key < kKeyCount; ++key)
            if (m_coupledKeys[key] == 1)
            {
                m_coupledKeys[key] = 0;
                if (m_lowerKeys[key] == 0)
                    m_lower.keyOff(key, 64);
            }
    }
}

void cPluginCommonPipe::onControlChange(int manual, int controller, int value)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onControlChange[%s]:%d, %d", getManual(manual).m_name.c_str(), controller, value);
    if (controller == 7)
        getManual(manual).setVolume(clampTo(value, 0, 127), true);
    else if (controller == 11)
        post(1001, clampTo(value, 0, 127));
}

void cPluginCommonPipe::onEffectPrmChange(int manual, int id, int value)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onEffectPrmChange[%s]:%d, %d", getManual(manual).m_name.c_str(), id, value);
}

void cPluginCommonPipe::setRegisterLevel(cPipeOrganManual& manual, int reg, int value) noexcept
{
    // The level clamps to 0..8 for the table lookup, while any positive value switches the
    // register on. Parameter 10*reg+2 carries the level and 10*reg the switch, so register 3 uses
    // 32 and 30.
    const int level = clampTo(value, 0, 8);
    manual.setRegisterPrm(10 * reg + 2, kLevelTable[level]);
    manual.setRegisterPrm(10 * reg, value > 0 ? 1 : 0);
}

void cPluginCommonPipe::onPrmChange(int manual, int index, int value)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onPrmChange[%s]:%d, %d", getManual(manual).m_name.c_str(), index, value);
    // Indexes 0..7 are upper registers, 8 the coupler, 14..22 lower and 23..31 pedal registers, 32
    // and 34 the tremulant switch and kind, 47 send, 48 brilliance and 49 expression floor; all
    // others are ignored.
    if (index >= 0 && index <= 7)
        setRegisterLevel(m_upper, index, value);
    else if (index == 8)
        setCoupler(clampTo(value, 0, 8));
    else if (index >= 14 && index <= 22)
        setRegisterLevel(m_lower, index - 14, value);
    else if (index >= 23 && index <= 31)
        setRegisterLevel(m_pedal, index - 23, value);
    else if (index == 32)
        post(1004, clampTo(value, 0, 1));
    else if (index == 34)
        post(1005, clampTo(value, 0, 5));
    else if (index == 47)
        post(1003, clampTo(value, 0, 127));
    else if (index == 48)
        post(1006, clampTo(value, -12, 12));
    else if (index == 49)
        post(1002, clampTo(value, 0, 127));
}

void cPluginCommonPipe::onSoundOff(int)
{
    // A key another manual holds still sounds through the module.
    for (const cPipeOrganManual* manual : { &m_upper, &m_lower, &m_pedal })
        if (manual->getHeldCount() > 0)
            return;
    // The module fades out and clears only when no manual holds a key.
    post(cDspEffectPipe::kSoundOffId, 1);
}

void cPluginCommonPipe::onAllKeyOff(int manual)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onAllKeyOff[%s]", getManual(manual).m_name.c_str());
    // Held keys are forgotten too: the channel sends no key off for them afterwards.
    switch (manual)
    {
    case 0:
        // An upper all-keys-off also ends the lower keys the coupler alone held, then clears the
        // upper and coupler tracking; the coupler itself stays on.
        if (m_coupler == 1)
            for (int key = 0; key < kKeyCount; ++key)
                if (m_coupledKeys[key] == 1 && m_lowerKeys[key] == 0)
                    m_lower.releaseKey(key);
        m_upper.releaseAllKeys();
        std::fill(std::begin(m_upperKeys), std::end(m_upperKeys), 0);
        std::fill(std::begin(m_coupledKeys), std::end(m_coupledKeys), 0);
        break;
    case 1:
        // Lower keys the coupler holds stay; only keys held by the lower manual alone end.
        for (int key = 0; key < kKeyCount; ++key)
            if (m_lowerKeys[key] == 1 && m_coupledKeys[key] == 0)
                m_lower.releaseKey(key);
        // Keys that were also coupled now count as held by the coupler only.
        std::fill(std::begin(m_lowerKeys), std::end(m_lowerKeys), 0);
        break;
    case 2:
        m_pedal.releaseAllKeys();
        break;
    default:
        m_upper.releaseAllKeys();
        break;
    }
}
