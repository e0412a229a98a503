/*
 * Joins a manual to an organ model shared by up to three manuals through the container's
 * shared-object table, found by a path built from the preset. prepare may build a spare model off
 * the audio thread; connect registers through the subclass's registerByProgram and then sends the
 * preset's control values. Keys pass through the virtual keyboard, which calls back onVirtualKeyOn
 * and onVirtualKeyOff to reach the model with this manual's index. disconnect ends held keys and
 * unregisters, and the last user hands the model to the retire queue. After a program change, the
 * channel volume captured then replaces later controller 7 values.
 */
#include "organs/frame/cPluginManualBase.h"

#include <cstdio>

#include "bank/model/cXEffect.h"
#include "bank/model/cXPreset.h"
#include "core/runtime/cLog.h"
#include "core/runtime/cRetireQueue.h"
#include "core/synth/CMidiChannel.h"
#include "core/synth/cSynthSharedObject.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/frame/cPluginCommonBase.h"

cPluginManualBase::cPluginManualBase()
{
    // Registration formats the path on the audio thread; reserving here keeps that from
    // allocating.
    m_path.reserve(kPathSize);
}

cPluginManualBase::~cPluginManualBase()
{
    delete m_spareModel;
}

void cPluginManualBase::prepare(unsigned sub)
{
    // A spare already built, or a live connection, leaves nothing to prepare, so a manual keeps at
    // most one spare.
    if (m_spareModel != nullptr || m_connected)
        return;
    m_spareModel = createCommon();
    if (m_spareModel != nullptr)
        m_spareModel->prepare(sub);
}

void cPluginManualBase::connect(cPluginContainer* container)
{
    cLog::getInstance().log(1, "Plugin Manual Connect");
    m_container = container;
    m_preset = container != nullptr ? container->getProgram() : nullptr;
    // Registration runs first because applyPresetControls returns early until registration has set
    // m_model.
    reset();
    applyPresetControls();
    m_connected = true;
    m_volumeHeld = false;
    m_keyboard.attachDelegate(this);
}

void cPluginManualBase::applyPresetControls()
{
    if (m_model == nullptr || m_preset == nullptr)
        return;
    // Looked up one by one: connecting runs on the audio thread, so no list is copied.
    const cXEffectPrmList& list = m_preset->getEffect().m_prmList;
    // Control index i comes from parameter 1000 + i; parameter 1003, for example, sets control 3.
    for (int index = 0; index < kControlCount; ++index)
        if (const cXEffectPrm* parameter = list.findParameter(kControlFirstId + index))
            m_model->onPrmChange(m_manualIndex, index, parameter->m_value);
}

void cPluginManualBase::reset()
{
    registerByProgram();
}

void cPluginManualBase::registerWithFormat(const char* format, int middleField)
{
    if (m_preset == nullptr || m_container == nullptr)
        return;
    const cXProgram& program = m_preset->getProgram();
    char path[kPathSize];
    // The program gives both the shared path and the manual index: programs 6, 7 and 8 all get the
    // field 2 and share one model, and program 7 registers as manual 1.
    std::snprintf(path, sizeof(path), format, program.getFontIndex(), middleField, program.getProgram() / 3);
    registerManual(program.getProgram() % 3, path);
}

void cPluginManualBase::registerManual(int index, const char* path)
{
    // Within the reserved room, so the audio thread assigns without allocating.
    m_path = path;
    m_manualIndex = index;
    cSynthSharedObject* entry = m_container->getSharedObject(m_path);
    if (entry == nullptr)
    {
        m_registered = false;
        return;
    }
    // The count rises even when the entry holds no model, so the decrement in disconnect stays
    // balanced.
    const int32_t old = entry->m_userCount;
    entry->m_userCount = old + 1;
    if (old != 0)
    {
        m_model = static_cast<cPluginCommonBase*>(entry->m_object);
        if (m_model == nullptr)
        {
            m_registered = true;
            return;
        }
    }
    else
    {
        // The first user takes the prepared spare so that nothing is built here; only without a
        // spare is the model created on the audio thread.
        m_model = m_spareModel != nullptr ? m_spareModel : createCommon();
        m_spareModel = nullptr;
        entry->m_object = m_model;
        if (m_model == nullptr)
        {
            m_registered = true;
            return;
        }
        m_model->onRegisterCommon(this);
        // The model is read back from the entry after onRegisterCommon, so the manual goes on with
        // whatever object the entry holds then.
        m_model = static_cast<cPluginCommonBase*>(entry->m_object);
        if (m_model == nullptr)
        {
            m_registered = true;
            return;
        }
    }
    m_model->onRegisterManual(this);
    m_registered = true;
}

void cPluginManualBase::disconnect(cPluginContainer* container)
{
    // A different container leaves every field and the registration untouched.
    if (container != m_container)
    {
        cLog::getInstance().log(3, "Cannot disconnect plugin because of different container!!");
        return;
    }
    // Keys this manual still holds end here, so no wheel of a shared model outlives the
    // manual that closed its contacts.
    m_keyboard.allKeysOff();
    m_keyboard.detachDelegate(this);
    onDisconnect();
    if (m_registered)
    {
        if (m_model != nullptr)
            m_model->onUnregisterManual(this);
        cSynthSharedObject* entry = m_container != nullptr ? m_container->getSharedObject(m_path) : nullptr;
        // Only the user that brings the count to zero or below unregisters the common part and
        // hands the model to the container's retire queue; the count is then pinned at zero.
        if (entry != nullptr && --entry->m_userCount <= 0)
        {
            entry->m_userCount = 0;
            if (m_model != nullptr)
            {
                m_model->onUnregisterCommon(this);
                cRetireQueue::release(m_container->getRetireQueue(), m_model);
            }
            entry->m_object = nullptr;
        }
        m_model = nullptr;
        m_registered = false;
    }
    m_connected = false;
    m_container = nullptr;
    m_preset = nullptr;
    cLog::getInstance().log(1, "Plugin Manual Disconnect");
}

void cPluginManualBase::noteOn(int key, int velocity)
{
    if (key >= 0 && key < cPluginManualVirtualKeyboard::kKeyCount)
    {
        const int received = m_container != nullptr ? m_container->getNoteInHand() : -1;
        // Keeps the key the channel received (the note in hand) when it lies in 0..127, else the
        // played key; addHeldKeys and key-off report by it.
        m_receivedKeys[key] = static_cast<uint8_t>(received >= 0 && received < 128 ? received : key);
    }
    m_keyboard.keyOn(key, velocity);
}

void cPluginManualBase::addHeldKeys(uint64_t (&keys)[2]) const noexcept
{
    uint64_t held[2] = {};
    for (int key = 0; key < cPluginManualVirtualKeyboard::kKeyCount; ++key)
        if (m_keyboard.getKeyState(key) != 0)
        {
            const int received = m_receivedKeys[key];
            // Received key 70, for example, sets bit 6 of the second word.
            held[received >> 6] |= uint64_t(1) << (received & 63);
        }
    // The keys let go last sound on while the organ's amplifier and cabinet ring them out.
    if ((held[0] | held[1]) != 0 || m_model == nullptr || !m_model->ringsOut())
    {
        m_ringingKeys[0] = held[0];
        m_ringingKeys[1] = held[1];
    }
    keys[0] |= m_ringingKeys[0];
    keys[1] |= m_ringingKeys[1];
}

void cPluginManualBase::noteOff(int key, int velocity)
{
    m_keyboard.keyOff(key, velocity);
}

void cPluginManualBase::chokeNote(int key)
{
    m_keyboard.chokeKey(key);
    // After a choke, the model may silence its own effect module once no manual holds a key.
    if (m_model != nullptr)
        m_model->onSoundOff(m_manualIndex);
}

void cPluginManualBase::controlChange(int controller, int value)
{
    m_keyboard.controlChange(controller, value);
    if (m_model == nullptr)
        return;
    switch (controller)
    {
    case 7:
        // Once onProgramChange has captured a volume, every controller 7 sends that held value
        // instead of the new one; connect clears the hold.
        if (m_volumeHeld)
            m_model->onControlChange(m_manualIndex, 7, m_heldVolume);
        else
        {
            m_model->onControlChange(m_manualIndex, 7, value);
            // The stored volume is clamped to 0..127 to fit the byte.
            m_heldVolume = static_cast<uint8_t>(value < 0 ? 0 : (value > 127 ? 127 : value));
        }
        break;
    case 120:
        // All Sound Off ends the manual's keys in the model before its sound is stopped.
        m_model->onAllKeyOff(m_manualIndex);
        m_model->onSoundOff(m_manualIndex);
        break;
    case 123:
        // The keys came up through the keeper, which holds what the pedals hold.
        break;
    case 121:
        // Reset All Controllers with value 0 sends the sustain, sostenuto and soft pedals up, then
        // the channel's modulation and expression defaults.
        if (value == 0)
        {
            m_model->onControlChange(m_manualIndex, 64, 0);
            m_model->onControlChange(m_manualIndex, 66, 0);
            m_model->onControlChange(m_manualIndex, 67, 0);
            // The models keep modulation and expression in their own effect modules, which no
            // voice modulator brings back: they hear the reset values as the channel now holds.
            m_model->onControlChange(m_manualIndex, 1, 0);
            m_model->onControlChange(m_manualIndex, 11, 127);
        }
        break;
    default:
        m_model->onControlChange(m_manualIndex, controller, value);
        break;
    }
}

void cPluginManualBase::setEffectParameter(int id, int value)
{
    if (m_model != nullptr)
        m_model->onEffectPrmChange(m_manualIndex, id, value);
}

void cPluginManualBase::setControl(int index, int value)
{
    if (m_model != nullptr)
        m_model->onPrmChange(m_manualIndex, index, value);
}

void cPluginManualBase::updateTuning()
{
    if (m_model != nullptr)
        m_model->onUpdateTuning(m_manualIndex);
}

void cPluginManualBase::onProgramChange()
{
    if (m_model != nullptr)
        m_model->onProgramChange();
    // Only the first program change after connecting captures the channel's controller 7 value.
    if (!m_volumeHeld && m_container != nullptr && m_container->getMidiChannel() != nullptr)
    {
        m_heldVolume = static_cast<uint8_t>(m_container->getMidiChannel()->getController(7));
        m_volumeHeld = true;
    }
}

const uint8_t* cPluginManualBase::getControlValues()
{
    if (m_container == nullptr || m_container->getMidiChannel() == nullptr)
        return nullptr;
    return m_container->getMidiChannel()->getControllers();
}

void cPluginManualBase::onVirtualKeyOn(int key, int velocity)
{
    if (m_model != nullptr)
        m_model->onKeyOn(m_manualIndex, key, velocity);
}

void cPluginManualBase::onVirtualKeyOff(int key, int velocity)
{
    if (m_model == nullptr)
        return;
    // A key the pedal let go comes with no note in hand: what the model starts as it lets go
    // (a key click) sounds for the key all the same.
    const int handled = m_container != nullptr ? m_container->getNoteInHand() : -1;
    if (m_container != nullptr && key >= 0 && key < cPluginManualVirtualKeyboard::kKeyCount)
        m_container->setNoteInHand(m_receivedKeys[key]);
    m_model->onKeyOff(m_manualIndex, key, velocity);
    if (m_container != nullptr)
        m_container->setNoteInHand(handled);
}
