/*
 * Runs an instrument made of component layers and an optional effect module, passing each note,
 * controller and control event to the layers in list order unless the kind's hook takes it.
 * prepare builds the layers ahead. connect attaches them, or rebuilds everything through reset
 * when the instrument was not prepared. disconnect detaches them and lets a shared or started
 * module go. The module is posted to the engine with the first allocated voice; until then,
 * parameters are only stored in m_effectParameters, and postEffectStart sends them all. Whether
 * the module is released through the engine or deleted depends on m_effectStarted and its shared
 * flag.
 */
#include "instruments/model/cPluginBase.h"

#include "bank/model/cXControlList.h"
#include "bank/model/cXPreset.h"
#include "core/runtime/cResidentReserve.h"
#include "core/synth/CMidiChannel.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "effects/modules/cDspEffect.h"
#include "instruments/layers/cPluginComponent.h"
#include "instruments/model/cPluginContainer.h"

namespace
{
// Controller 91 writes the same send value into one parameter of each of the three effect groups.
constexpr int kReverbSendController = 91;
constexpr int kReverbSendIds[cXEffectPrmList::kGroupCount] = { 3, 203, 403 };
// Component control slots map to parameter indices from here on, as findComponentControl returns
// them.
constexpr int kFirstControlParameter = 106;
// A choke's note-off velocity, as a pedal's release has it.
constexpr int kChokeVelocity = 64;
// Room for every effect and control parameter a preset can carry.
constexpr size_t kEffectParameterReserve = 256;
}

cPluginBase::cPluginBase()
{
    m_components.reserve(8);
    reserveResident(m_sendScratch, 64);
}

cPluginBase::~cPluginBase()
{
    // deleteDspEffect picks between posting a release and deleting by m_effectStarted and the
    // container's engine, so it runs while both still hold their values.
    deleteDspEffect();
    removeComponents();
}

void cPluginBase::prepare(unsigned)
{
    // createComponents appends through addComponent, so running it again would add a second set of
    // layers.
    if (m_prepared || m_connected)
        return;
    m_effectParameters.reserve(kEffectParameterReserve);
    createComponents();
    m_prepared = true;
}

void cPluginBase::connect(cPluginContainer* container)
{
    cLog::getInstance().log(1, "Plugin Connect");
    m_container = container;
    m_program = container != nullptr ? container->getProgram() : nullptr;
    if (m_prepared)
    {
        // Clearing m_prepared sends a later connect, after a disconnect, through reset, which
        // rebuilds the layers.
        m_prepared = false;
        m_effectStarted = false;
        m_effectParameters.clear();
        // The layers read the channel's pedals and the preset's controls as they attach.
        for (cPluginComponent* component : m_components)
        {
            // Layers were first attached by addComponent during prepare, before a container was
            // set; attaching again lets them read this connected instrument's state.
            component->detach();
            component->attach(this);
        }
        m_componentsAttached = true;
        onConnectPrepared();
        // m_effectStarted was just cleared, so the preset's parameters and the channel's current
        // send are only stored here, not posted.
        applyReverbSend();
    }
    else
    {
        // reset also deletes any layers left from an earlier connection before building new ones.
        reset();
    }
    m_connected = true;
}

void cPluginBase::disconnect(cPluginContainer* container)
{
    // A mismatched container leaves every field untouched.
    if (container != m_container)
    {
        cLog::getInstance().log(3, "Cannot disconnect plugin because of different container!!");
        return;
    }
    onDisconnect();
    detachComponents();
    // An unshared module that never started stays in m_effect and is deleted later, by reset or
    // the destructor.
    if (m_effect != nullptr && (m_effect->m_shared || m_effectStarted))
        deleteDspEffect();
    m_connected = false;
    m_container = nullptr;
    m_program = nullptr;
    cLog::getInstance().log(1, "Plugin Disconnect");
}

void cPluginBase::reset()
{
    // A module already in the engine must go through the engine, so release it before the
    // started flag is forgotten.
    deleteDspEffect();
    m_effectStarted = false;
    m_effectParameters.clear();
    removeComponents();
    createComponents();
    // Without a program, the cleared parameter list stays empty.
    applyReverbSend();
}

void cPluginBase::noteOn(int key, int velocity)
{
    if (onNoteOn(key, velocity))
        return;
    for (size_t i = 0; i < m_components.size(); ++i)
        m_components[i]->noteOn(key, velocity);
}

void cPluginBase::noteOff(int key, int velocity)
{
    if (onNoteOff(key, velocity))
        return;
    for (size_t i = 0; i < m_components.size(); ++i)
        m_components[i]->noteOff(key, velocity);
}

void cPluginBase::chokeNote(int key)
{
    // The key goes up and no pedal holds it any more, so no layer keeps its note for a pedal to
    // end later with a noise (a reed's valve air, a damper's fall); what this starts now the
    // channel stops with the key's voices.
    noteOff(key, kChokeVelocity);
    releasePedalHold(key);
    // Each layer gets its own choke only after the note-off and the pedal release have passed
    // through all layers.
    for (cPluginComponent* component : m_components)
        component->chokeNote(key);
}

void cPluginBase::changeModeKeepingKeys(int controller, int value)
{
    for (cPluginComponent* component : m_components)
        component->controlChange(controller, value);
}

void cPluginBase::releasePedalHold(int key)
{
    for (cPluginComponent* component : m_components)
        component->releasePedalHold(key);
}

void cPluginBase::holdBySostenuto(int key)
{
    for (cPluginComponent* component : m_components)
        component->holdBySostenuto(key);
}

void cPluginBase::setControl(int index, int value)
{
    if (onSetControl(index, value))
        return;
    for (size_t i = 0; i < m_components.size(); ++i)
        m_components[i]->setControl(index, value);
}

void cPluginBase::controlChange(int controller, int value)
{
    if (onControlChange(controller, value))
        return;

    // The send is stored only while a module exists, and the controller still reaches the layers
    // through the default case.
    if (controller == kReverbSendController)
    {
        for (const int id : kReverbSendIds)
        {
            if (m_effect != nullptr)
                storeEffectParameter(id, value);
        }
    }

    for (size_t i = 0; i < m_components.size(); ++i)
    {
        cPluginComponent* component = m_components[i];
        switch (controller)
        {
        // Reset All Controllers reaches the layers only with value 0, as sustain, sostenuto and
        // soft pedal (64, 66, 67) going to 0; any other value reaches no layer.
        case 121:
            if (value == 0)
            {
                component->controlChange(64, 0);
                component->controlChange(66, 0);
                component->controlChange(67, 0);
            }
            break;
        case 120:
            // All Sound Off: the layers forget every note. All Notes Off came as the pipe's
            // note-offs, which the pedals may hold, and reaches the layers as a controller.
            component->allNotesOff();
            break;
        default:
            component->controlChange(controller, value);
            break;
        }
    }
}

void cPluginBase::setEffectParameter(int id, int value)
{
    if (m_effect == nullptr)
        return;
    storeEffectParameter(id, value);
    // Before the module starts, values are only stored; postEffectStart sends them all later.
    if (!m_effectStarted)
        return;
    // Only the first id of a group (0, 200 or 400) resends that group's whole parameter block; any
    // other id was already posted alone by storeEffectParameter.
    const int groupBase = id == 0 ? 0 : id == 200 ? 200 : id == 400 ? 400 : -1;
    if (groupBase >= 0)
    {
        const int first = groupBase + cXEffectPrmList::kParameterOffset;
        sendEffectParameterRange(first, first + cXEffectPrmList::kParametersPerGroup - 1);
    }
}

void cPluginBase::storeEffectParameter(int id, int value)
{
    m_effectParameters.setParameter(id, value);
    if (m_effectStarted && m_container != nullptr && m_container->getAudioThread() != nullptr)
    {
        // The list keeps a group parameter inside its type's range; the module gets that value.
        m_container->getAudioThread()->postSetParameter(m_effect, id, m_effectParameters.getParameter(id).m_value);
    }
}

int cPluginBase::addComponent(cPluginComponent* component)
{
    if (component == nullptr)
        return -1;
    // The returned index follows insertion order, which is also the order in which every event
    // reaches the layers.
    m_components.push_back(component);
    component->attach(this);
    // Lets detachComponents know it has layers to detach.
    m_componentsAttached = true;
    return static_cast<int>(m_components.size()) - 1;
}

void cPluginBase::addDspEffect(cDspEffect* effect)
{
    cLog::getInstance().log(1, "Add Dsp effect...");
    m_effect = effect;
}

void cPluginBase::postEffectStart()
{
    cLog::getInstance().log(1, "Start Dsp effect...");
    if (m_container != nullptr && m_container->getAudioThread() != nullptr)
        m_container->getAudioThread()->postAddEffect(m_effect);
    sendEffectParameters();
}

cSynthVoice* cPluginBase::allocateVoice(int layer)
{
    return allocateVoiceOnBus(layer, 0);
}

cSynthVoice* cPluginBase::allocateVoiceOnBus(int layer, int line)
{
    if (m_container == nullptr)
        return nullptr;
    // The flag is set even without a module, and before any voice is known to exist, so the first
    // request counts as the start.
    if (!m_effectStarted)
    {
        m_effectStarted = true;
        if (m_effect != nullptr)
            postEffectStart();
    }
    cSynthVoice* voice = m_container->newVoice();
    if (voice == nullptr)
        return nullptr;
    voice->setLayer(layer);
    // Without a module, the voice keeps whatever bus line newVoice gave it.
    if (m_effect != nullptr)
        voice->setBusLine(m_effect->getVoiceLine(line));
    return voice;
}

void cPluginBase::sendEffectParameters()
{
    // The full int range selects every stored parameter.
    sendEffectParameterRange(INT32_MIN, INT32_MAX);
}

void cPluginBase::sendEffectParameterRange(int first, int last)
{
    // Nothing is posted without a program, a module and an engine; the stored values stay for a
    // later send.
    if (m_program == nullptr || m_effect == nullptr || m_container == nullptr)
        return;
    cAudioProcessorThread* engine = m_container->getAudioThread();
    if (engine == nullptr)
        return;
    // The stored parameters in range are gathered into the reused scratch vector, then posted one
    // by one.
    m_effectParameters.getParameters(first, last, m_sendScratch);
    for (const cXEffectPrm& parameter : m_sendScratch)
        engine->postSetParameter(m_effect, parameter.m_id, parameter.m_value);
}

void cPluginBase::deleteDspEffect()
{
    if (m_effect == nullptr)
        return;
    // A shared module is neither released nor deleted here; only this instrument's pointer is
    // dropped.
    if (!m_effect->m_shared)
    {
        cAudioProcessorThread* engine = m_container != nullptr ? m_container->getAudioThread() : nullptr;
        // A module the engine holds must be released through it; one it never received is deleted
        // at once.
        if (m_effectStarted && engine != nullptr)
        {
            cLog::getInstance().log(1, "Stop Dsp effect...");
            engine->postReleaseEffect(m_effect);
        }
        else
        {
            cLog::getInstance().log(1, "Delete dsp effect...");
            delete m_effect;
        }
    }
    m_effect = nullptr;
}

void cPluginBase::startDspEffect()
{
    if (m_effect != nullptr)
        postEffectStart();
}

void cPluginBase::stopDspEffect()
{
    // Unlike deleteDspEffect, this leaves m_effect and m_effectStarted as they are, so
    // startDspEffect can post the same module again.
    if (m_effect == nullptr || m_effect->m_shared)
        return;
    cLog::getInstance().log(1, "Stop Dsp effect...");
    if (m_container != nullptr && m_container->getAudioThread() != nullptr)
        m_container->getAudioThread()->postReleaseEffect(m_effect);
}

void cPluginBase::applyReverbSend()
{
    if (m_program == nullptr)
        return;
    const cXEffectPrmList& presetParameters = m_program->getEffect().m_prmList;
    // Skips the copy when the preset's list is this very object.
    if (&presetParameters != &m_effectParameters)
        m_effectParameters = presetParameters;
    // The value is stored as a signed byte; 0..127 comes through unchanged.
    const int send = static_cast<int8_t>(getController(kReverbSendController));
    for (const int id : kReverbSendIds)
        m_effectParameters.setParameter(id, send);
}

int cPluginBase::findComponentControl(int kind) const
{
    if (m_program == nullptr)
        return -1;
    const cXControlList& controls = m_program->getControls();
    // The first slot holding the kind wins; a match in slot 2 returns 108.
    for (int slot = 0; slot < cXControlList::kSlotCount; ++slot)
    {
        if (controls.getControl(slot) == kind)
            return kFirstControlParameter + slot;
    }
    return -1;
}

void cPluginBase::allNotesOff()
{
    if (onAllNotesOff())
        return;
    for (size_t i = 0; i < m_components.size(); ++i)
        m_components[i]->allNotesOff();
}

cPluginComponent* cPluginBase::getComponent(int index) const noexcept
{
    // Negative or too-large indices give null instead of reading outside the vector.
    return index >= 0 && static_cast<size_t>(index) < m_components.size() ? m_components[static_cast<size_t>(index)]
                                                                          : nullptr;
}

int cPluginBase::getController(int controller) const noexcept
{
    if (m_container == nullptr)
        return 0;
    const CMidiChannel* channel = m_container->getMidiChannel();
    return channel != nullptr ? channel->getController(controller) : 0;
}

void cPluginBase::detachComponents()
{
    // Once a disconnect has detached the layers, a later removeComponents does not detach them
    // again.
    if (!m_componentsAttached)
        return;
    m_componentsAttached = false;
    for (cPluginComponent* component : m_components)
        component->detach();
}

int32_t cPluginBase::getClockMilliseconds() const noexcept
{
    const cAudioProcessorThread* engine = m_container != nullptr ? m_container->getAudioThread() : nullptr;
    // The engine's milliseconds are cast to 32 bits, so large clock values do not keep their full
    // width.
    return engine != nullptr ? static_cast<int32_t>(engine->getClock().getMilliseconds()) : 0;
}

int cPluginBase::nextRandom() noexcept
{
    cAudioProcessorThread* engine = m_container != nullptr ? m_container->getAudioThread() : nullptr;
    return engine != nullptr ? engine->getRandom().next() : 0;
}

void cPluginBase::removeComponents()
{
    detachComponents();
    // The instrument owns the layers addComponent took, so each is deleted after being detached.
    for (cPluginComponent* component : m_components)
        delete component;
    m_components.clear();
}
