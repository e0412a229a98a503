/*
 * Connects the classic organ's stop manual to its owning plug-in and turns controllers and program
 * controls into register switching. attach resolves the preset's stops, puts the crescendo back at
 * its centre and replays the preset's stored controls. Controller 88 replaces the drawn
 * registration and controller 106 moves the crescendo; both end in soundRegisters, which works out
 * the sounding mask from the drawn registration and the crescendo position and switches each
 * register to match. Voices and the clock come from the owner: with no owner no voice starts and
 * the clock reads 0.
 */
#include "organs/classic/cPluginComponentClassic.h"

#include "bank/model/cXEffect.h"
#include "bank/model/cXModulatorSource.h"
#include "bank/model/cXPreset.h"
#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"

void cPluginComponentClassic::attach(cPluginBase* owner)
{
    m_owner = owner;
    // Held keys and voice records from any earlier attach are dropped before the new preset's
    // stops are looked up.
    clearState();
    const cXPreset* preset = owner != nullptr ? owner->getProgram() : nullptr;
    if (preset != nullptr)
        resolveStops(preset, preset->getProgram().getProgram());
    m_crescendo = kCrescendoCentre;
    // Starts from register 0 alone drawn (mask 1); the preset's on/off controls below may then
    // draw others.
    applyCrescendo(1);
    // The preset's own registration and stop settings (its instrument parameters 1000 to 1099),
    // as a manual organ takes its preset's controls when it connects; looked up one by one, on
    // the audio thread, so nothing is copied.
    if (preset != nullptr)
        for (int index = 0; index < kControlCount; ++index)
            if (const cXEffectPrm* parameter = preset->getEffect().m_prmList.findParameter(kControlFirstId + index))
                setControl(index, parameter->m_value);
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
    if (controller == kRegisterMask)
        applyCrescendo(value);
    else if (controller == kCrescendo)
    {
        // Clamped so the crescendo arithmetic works within 0 to 127.
        m_crescendo = value < 0 ? 0 : value > 127 ? 127 : value;
        soundRegisters();
    }
}

void cPluginComponentClassic::setControl(int index, int value)
{
    if (index < 0 || index >= 100)
        return;
    // Index 10*r is register r's on/off control, and it also updates the drawn registration so the
    // crescendo works from it; for example index 30 with value 1 sets bit 3.
    const int reg = index / 10;
    if (reg < kRegisterCount && index % 10 == 0)
        m_registration = value != 0 ? m_registration | (1 << reg) : m_registration & ~(1 << reg);
    setRegisterPrm(index, value);
    // Re-sounds through the crescendo, which may switch off again a register that setRegisterPrm
    // just switched on.
    soundRegisters();
}

void cPluginComponentClassic::allNotesOff()
{
    releaseAllKeys();
}

void cPluginComponentClassic::applyCrescendo(int mask) noexcept
{
    // One extra zeroed char ends the string for %s.
    char bits[kRegisterCount + 1] = {};
    for (int r = 0; r < kRegisterCount; ++r)
        bits[r] = (mask >> r) & 1 ? 'I' : 'O';
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "CRESCENDO: %s", bits);
    // Bits above the register count are dropped, so stray high bits of the controller value draw
    // nothing.
    m_registration = mask & ((1 << kRegisterCount) - 1);
    soundRegisters();
}

int cPluginComponentClassic::crescendoMask(int registration, int position) noexcept
{
    int mask = registration & ((1 << kRegisterCount) - 1);
    int drawn = 0;
    for (int r = 0; r < kRegisterCount; ++r)
        drawn += (mask >> r) & 1;
    if (position > kCrescendoCentre)
    {
        // The undrawn registers come in from the lowest, the last at the control's end.
        int adding = (position - kCrescendoCentre) * (kRegisterCount - drawn) / (127 - kCrescendoCentre);
        for (int r = 0; r < kRegisterCount && adding > 0; ++r)
            if (((mask >> r) & 1) == 0)
            {
                mask |= 1 << r;
                --adding;
            }
    }
    else if (position < kCrescendoCentre && drawn > 1)
    {
        // The drawn registers go from the highest; the lowest sounds on fully left.
        int removing = (kCrescendoCentre - position) * (drawn - 1) / kCrescendoCentre;
        for (int r = kRegisterCount - 1; r >= 0 && removing > 0; --r)
            if (((mask >> r) & 1) != 0)
            {
                mask &= ~(1 << r);
                --removing;
            }
    }
    return mask;
}

void cPluginComponentClassic::soundRegisters() noexcept
{
    const int mask = crescendoMask(m_registration, m_crescendo);
    for (int r = 0; r < kRegisterCount; ++r)
        setRegisterOn(r, ((mask >> r) & 1) != 0);
}

cSynthVoice* cPluginComponentClassic::takeVoice(int layer, bool tremulant) noexcept
{
    if (m_owner == nullptr)
        return nullptr;
    // Only the stop layer with its tremulant on goes to bus 1; dry stops and off noises use bus 0.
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
