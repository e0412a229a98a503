#include "organs/classic/cPluginComponentClassic.h"

#include "bank/model/cXModulatorSource.h"
#include "bank/model/cXPreset.h"
#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"

void cPluginComponentClassic::attach(cPluginBase* owner)
{
    m_owner = owner;
    clearState();
    const cXPreset* preset = owner != nullptr ? owner->getProgram() : nullptr;
    if (preset != nullptr)
        resolveStops(preset, preset->getProgram().getProgram());
    applyCrescendo(1);
}

void cPluginComponentClassic::detach()
{
    releaseAllKeys();
}

void cPluginComponentClassic::noteOn(int key, int velocity)
{
    keyOn(key, velocity);
}

void cPluginComponentClassic::noteOff(int key, int velocity)
{
    keyOff(key, velocity);
}

void cPluginComponentClassic::controlChange(int controller, int value)
{
    if (controller == kCrescendoA || (controller == kCrescendoB && value != kSoundControlCentre))
        applyCrescendo(value);
}

void cPluginComponentClassic::setControl(int index, int value)
{
    if (index >= 0 && index < 100)
        setRegisterPrm(index, value);
}

void cPluginComponentClassic::allNotesOff()
{
    releaseAllKeys();
}

void cPluginComponentClassic::applyCrescendo(int mask) noexcept
{
    char bits[kRegisterCount + 1] = {};
    for (int r = 0; r < kRegisterCount; ++r)
        bits[r] = (mask >> r) & 1 ? 'I' : 'O';
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "CRESCENDO: %s", bits);
    for (int r = 0; r < kRegisterCount; ++r)
        setRegisterOn(r, ((mask >> r) & 1) != 0);
}

cSynthVoice* cPluginComponentClassic::takeVoice(int layer, bool tremulant) noexcept
{
    if (m_owner == nullptr)
        return nullptr;
    return m_owner->allocateVoiceOnBus(layer, layer == kStopLayer && tremulant ? 1 : 0);
}

int32_t cPluginComponentClassic::clockMilliseconds() const noexcept
{
    return m_owner != nullptr ? m_owner->getClockMilliseconds() : 0;
}

int cPluginComponentClassic::volumeSource() const noexcept
{
    // Velocity: re-applies the generators the velocity modulators drive, attenuation among them.
    return 2;
}
