/*
 * Gives a pipe manual its stop-playing hooks: voices from the master container, the clock from its
 * audio thread and routing onto the organ module's lines, all reached through the owner, while
 * setup and setVolume set the manual's own state.
 */
#include "organs/pipe/cPipeOrganManual.h"

#include "bank/model/cXPreset.h"
#include "core/audio/cAudioProcessorThread.h"
#include "effects/modules/cDspEffect.h"
#include "instruments/model/cPluginContainer.h"
#include "core/synth/cSynthVoice.h"
#include "organs/frame/cPluginManualBase.h"
#include "organs/pipe/cPluginCommonPipe.h"

void cPipeOrganManual::setup(cPluginCommonPipe* owner, int index, const char* name)
{
    m_owner = owner;
    m_index = index;
    m_name = name;
    m_volume = 127;
    clearState();
    const cXPreset* preset = owner->getMasterPreset();
    if (preset != nullptr)
        resolveStops(preset, 3 * (preset->getProgram().getProgram() / 3) + index);
}

void cPipeOrganManual::setVolume(int value, bool apply) noexcept
{
    // Volumes clamp to 0..127, and an unchanged value does nothing.
    value = value < 0 ? 0 : (value > 127 ? 127 : value);
    if (value == m_volume)
        return;
    m_volume = value;
    if (!apply)
        return;
    // Only registers that are on are refreshed.
    for (int r = 0; r < kRegisterCount; ++r)
        if (m_registers[r].m_on)
            refreshVolumes(r);
}

int32_t cPipeOrganManual::clockMilliseconds() const noexcept
{
    cPluginContainer* container = m_owner != nullptr ? m_owner->getMasterContainer() : nullptr;
    const cAudioProcessorThread* engine = container != nullptr ? container->getAudioThread() : nullptr;
    // Without an owner, container or audio thread the clock reads 0.
    return engine != nullptr ? static_cast<int32_t>(engine->getClock().getMilliseconds()) : 0;
}

cSynthVoice* cPipeOrganManual::takeVoice(int layer, bool tremulant) noexcept
{
    cPluginContainer* container = m_owner != nullptr ? m_owner->getMasterContainer() : nullptr;
    if (container == nullptr)
        return nullptr;
    cSynthVoice* voice = container->newVoice();
    if (voice == nullptr)
        return nullptr;
    // Off noises always take the dry line.
    if (cDspEffect* effect = m_owner->getEffect())
        voice->setBusLine(effect->getVoiceLine(layer == kStopLayer && tremulant ? 1 : 0));
    return voice;
}
