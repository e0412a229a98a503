#include "core/synth/cSynthChannel.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "bank/model/cXConveter.h"
#include "bank/model/cXEffectPrmList.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXfont.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/cMidiEvent.h"
#include "core/protocol/cPrmMapSel.h"
#include "core/protocol/cPrmSynth.h"
#include "core/protocol/cPrmSynthTuning.h"
#include "core/synth/cSynthChannelContainer.h"
#include "core/synth/cSynthVoice.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "instruments/model/cPluginInterface.h"
#include "instruments/kinds/cPluginStock.h"
#include "instruments/kinds/cPluginType.h"

namespace
{
// Modulator sources the channel's events move (controllers are 128 + number).
constexpr int kSourcePolyPressure = 10;
constexpr int kSourceChannelPressure = 13;
constexpr int kSourcePitchBend = 14;
constexpr int kSourceController = 128;
// The sources whose messages come in streams, in the order of the channel's reader lists.
constexpr int kStreamingSources[] = { kSourcePolyPressure, kSourceChannelPressure, kSourcePitchBend };
constexpr int16_t kVoiceControllerUnknown = -1;

constexpr int kEffectParameterEnd = 600;
constexpr int kControlFirst = 1000;
constexpr int kControlEnd = 1100;
constexpr int kControlSlotCount = 6;
constexpr int kPatchPluginTypeId = 6;
// Parameter 3 of each effect group is its reverb send, which follows controller 91.
constexpr int kReverbSendIds[] = { 3, 203, 403 };
// Room for every effect and control parameter a preset can carry.
constexpr size_t kPresetParameterReserve = 256;
}

cSynthChannel::cSynthChannel()
{
    m_presetParameters.reserve(kPresetParameterReserve);
    m_busySlots.reserve(cSynthVoiceFactory::kVoiceCount);
    for (std::vector<int16_t>& slots : m_readerSlots)
        slots.reserve(cSynthVoiceFactory::kVoiceCount);
    m_newVoices.reserve(cSynthVoiceFactory::kVoiceCount);
    m_slotScratch.reserve(2 * cSynthVoiceFactory::kVoiceCount);
    std::fill(std::begin(m_voiceControllers), std::end(m_voiceControllers), kVoiceControllerUnknown);
    m_voiceControllersSerial = cSynthVoice::getNextSerial();
    m_midiChannel.setDelegate(this);
    m_pipe.setContainer(this);
    requestTone(nullptr);
}

cSynthChannel::~cSynthChannel()
{
    m_pipe.removeContainer(this);
}

cAudioProcessorThread* cSynthChannel::getAudioThread()
{
    return m_container != nullptr ? m_container->getAudioThread() : nullptr;
}

double cSynthChannel::getMasterTune()
{
    const cPrmSynthTuning* tuning = getTuning();
    return tuning != nullptr ? tuning->getMasterTune() : 0.0;
}

double cSynthChannel::getKeyTune(int key)
{
    const cPrmSynthTuning* tuning = getTuning();
    const double keyTune = tuning != nullptr ? tuning->getKeyTune(key) : 0.0;
    return keyTune + m_midiChannel.getFineTune();
}

double cSynthChannel::getMasterKeyTune()
{
    const cPrmSynthTuning* tuning = getTuning();
    return tuning != nullptr ? tuning->getMasterKeyTune() : 0.0;
}

cSynthVoice* cSynthChannel::newVoice()
{
    if (m_choking)
        return nullptr;
    cSynthVoice* voice = m_container->getVoiceFactory()->allocateVoice();
    voice->attach(this);
    voice->m_noteKey = m_noteInHand;
    // Bounded by the room reserved for it, so the audio thread never grows it.
    if (m_newVoices.size() < static_cast<size_t>(cSynthVoiceFactory::kVoiceCount))
        m_newVoices.push_back({ voice, voice->getSerial() });
    else
        m_newVoicesOverflowed = true;
    return voice;
}

int cSynthChannel::getKeyShift()
{
    const cPrmSynthTuning* tuning = getTuning();
    const int masterShift = tuning != nullptr ? tuning->getMasterKeyShift() : 0;
    return m_midiChannel.getCoarseTune() + masterShift;
}

cSynthSharedObject* cSynthChannel::getSharedObject(const std::string& name)
{
    return m_container != nullptr ? m_container->getSharedObject(name) : nullptr;
}

cRetireQueue* cSynthChannel::getRetireQueue()
{
    cPluginStock* stock = m_container != nullptr ? m_container->getPluginStock() : nullptr;
    return stock != nullptr ? &stock->getRetireQueue() : nullptr;
}

cPrmSynthTuning* cSynthChannel::getTuning()
{
    return m_container != nullptr ? m_container->getTuning() : nullptr;
}

void cSynthChannel::refreshBusySlots()
{
    cSynthVoiceFactory* factory = m_container != nullptr ? m_container->getVoiceFactory() : nullptr;
    if (factory == nullptr)
        return;
    // A voice becomes busy or changes channel only by a start, which moves the serial, and
    // leaves its slot only when the pool swaps a spare in, which moves the spare cursor.
    const uint32_t serial = cSynthVoice::getNextSerial();
    const int32_t spareCursor = factory->getSpareCursor();
    if (factory == m_busySlotsFactory && serial == m_busySlotsSerial && spareCursor == m_busySlotsSpareCursor)
        return;

    // Only a voice handed to the channel can start on it. Without a swap since, the slots that
    // were busy and those of the voices started since hold every sounding voice; a swap (a
    // steal) or an unknown pool asks for the whole pool.
    m_slotScratch.clear();
    const bool wholePool = factory != m_busySlotsFactory || spareCursor != m_busySlotsSpareCursor
                           || m_newVoicesOverflowed;
    if (wholePool)
    {
        for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
            m_slotScratch.push_back(static_cast<int16_t>(i));
        m_newVoices.clear();
        m_newVoicesOverflowed = false;
    }
    else
    {
        m_slotScratch.assign(m_busySlots.begin(), m_busySlots.end());
        // Started since it was handed over: its slot is a candidate. Not started yet and still
        // the channel's: it is looked at again next time.
        size_t kept = 0;
        for (const NewVoice& entry : m_newVoices)
        {
            if (entry.voice->getSerial() != entry.serial)
            {
                const int slot = factory->slotOf(entry.voice);
                if (slot >= 0)
                    m_slotScratch.push_back(static_cast<int16_t>(slot));
            }
            else if (entry.voice->getContainer() == this)
            {
                m_newVoices[kept++] = entry;
            }
        }
        m_newVoices.resize(kept);
        std::sort(m_slotScratch.begin(), m_slotScratch.end());
        m_slotScratch.erase(std::unique(m_slotScratch.begin(), m_slotScratch.end()), m_slotScratch.end());
    }

    // Voices lie kilobytes apart and mostly out of the cache: asking for the lines read below
    // first overlaps the misses.
    for (const int16_t slot : m_slotScratch)
        if (const cSynthVoice* voice = factory->getVoice(slot))
            voice->prefetchState();
    m_busySlots.clear();
    for (std::vector<int16_t>& slots : m_readerSlots)
        slots.clear();
    m_busyControllers[0] = m_busyControllers[1] = 0;
    for (const int16_t slot : m_slotScratch)
    {
        const cSynthVoice* voice = factory->getVoice(slot);
        if (voice != nullptr && voice->getContainer() == this && voice->isBusy())
        {
            m_busySlots.push_back(slot);
            voice->addReadControllers(m_busyControllers);
            for (int i = 0; i < kStreamingSourceCount; ++i)
                if (voice->readsSource(kStreamingSources[i]))
                    m_readerSlots[i].push_back(slot);
        }
    }
    m_busySlotsFactory = factory;
    m_busySlotsSerial = serial;
    m_busySlotsSpareCursor = spareCursor;
}

template <class F>
void cSynthChannel::forEachBusyVoice(F f)
{
    refreshBusySlots();
    forEachVoiceIn(m_busySlots, f);
}

template <class F>
void cSynthChannel::forEachVoiceIn(const std::vector<int16_t>& slots, F f)
{
    cSynthVoiceFactory* factory = m_container != nullptr ? m_container->getVoiceFactory() : nullptr;
    if (factory == nullptr)
        return;
    for (const int16_t slot : slots)
    {
        cSynthVoice* voice = factory->getVoice(slot);
        if (voice != nullptr && voice->getContainer() == this && voice->isBusy())
            f(*voice);
    }
}

void cSynthChannel::noteChangedSource(int source)
{
    refreshBusySlots();
    // As the voices would decide each: a controller that no modulator reads changes nothing,
    // and a stream's source reaches only the voices that read it.
    const int cc = source - kSourceController;
    if (cc >= 0 && cc < 128 && ((m_busyControllers[cc >> 6] >> (cc & 63)) & 1u) == 0)
        return;
    static_assert(std::size(kStreamingSources) == kStreamingSourceCount, "one reader list per streaming source");
    for (int i = 0; i < kStreamingSourceCount; ++i)
        if (kStreamingSources[i] == source && m_readerSlots[i].empty())
            return;
    m_changedSources[source >> 6] |= uint64_t(1) << (source & 63);
    m_anySourceChanged = true;
    if (s_updateAtEachMessage)
        updateVoices();
}

void cSynthChannel::retuneVoices() noexcept
{
    m_tuningChanged = true;
    if (s_updateAtEachMessage)
        updateVoices();
}

void cSynthChannel::retuneKey(int key) noexcept
{
    if (key < 0 || key >= 128)
        return;
    m_retunedKeys[key >> 6] |= uint64_t(1) << (key & 63);
    if (s_updateAtEachMessage)
        updateVoices();
}

void cSynthChannel::updateVoices() noexcept
{
    if (m_tuningChanged)
    {
        m_tuningChanged = false;
        m_retunedKeys[0] = m_retunedKeys[1] = 0;
        forEachBusyVoice([](cSynthVoice& voice) { voice.updateTuning(); });
        m_pipe.updateTuning();
    }
    else if ((m_retunedKeys[0] | m_retunedKeys[1]) != 0)
    {
        // A key's temperament reaches the voices that play that key, and nothing else.
        const uint64_t keys[2] = { m_retunedKeys[0], m_retunedKeys[1] };
        m_retunedKeys[0] = m_retunedKeys[1] = 0;
        forEachBusyVoice([&keys](cSynthVoice& voice) {
            const int key = voice.m_key;
            if (key >= 0 && key < 128 && ((keys[key >> 6] >> (key & 63)) & 1u) != 0)
                voice.updateTuning();
        });
    }
    if (!m_anySourceChanged)
        return;
    const uint64_t sources[4] = { m_changedSources[0], m_changedSources[1], m_changedSources[2], m_changedSources[3] };
    std::fill(std::begin(m_changedSources), std::end(m_changedSources), 0);
    m_anySourceChanged = false;
    forEachBusyVoice([&sources](cSynthVoice& voice) { voice.sourcesChanged(sources); });
}

void cSynthChannel::syncVoiceControllers() noexcept
{
    // Only this channel's handlers change its controllers, and each looks here first: a voice
    // started since the last look read the values the channel holds now.
    const uint32_t serial = cSynthVoice::getNextSerial();
    if (serial == m_voiceControllersSerial)
        return;
    m_voiceControllersSerial = serial;
    for (int cc = 0; cc < cMidiCC::kControllerCount; ++cc)
        if (m_voiceControllers[cc] != m_midiChannel.getController(cc))
            m_voiceControllers[cc] = kVoiceControllerUnknown;
}

void cSynthChannel::commitMessages()
{
    if (cAudioProcessorThread* audio = getAudioThread())
        audio->commitMessages();
}

void cSynthChannel::onNoteOn(const cMidiEventNoteOn& event)
{
    if (event.getVelocity() > 0)
        m_pipe.noteOn(event.getKey(), event.getVelocity());
    else
        m_pipe.noteOff(event.getKey(), 64);
    commitMessages();
}

void cSynthChannel::onNoteOff(const cMidiEventNoteOff& event)
{
    m_pipe.noteOff(event.getKey(), event.getVelocity());
    commitMessages();
}

void cSynthChannel::releasePedalHold(int key)
{
    m_pipe.releasePedalHold(key);
    // The key's voices already let go, by the layers just now or by a pedal that went up and
    // down again since, no longer ring on with the dampers the pedal still lifts.
    forEachBusyVoice([key](cSynthVoice& voice) {
        if (voice.m_noteKey == key)
            voice.freeFromDamper();
    });
    commitMessages();
}

void cSynthChannel::holdBySostenuto(int key)
{
    m_pipe.holdBySostenuto(key);
}

void cSynthChannel::chokeNote(int key)
{
    // Letting the key go starts no voice (its key-off noises, whatever key they play): a noise
    // started and stopped at once would still count in a layer's spacing of its noises and hold
    // back another key's noise.
    m_choking = true;
    m_pipe.chokeNote(key);
    m_choking = false;
    // What it let go to fade as its note (an organ's wheels no other key holds) stops with it.
    forEachBusyVoice([key](cSynthVoice& voice) {
        if (voice.m_noteKey == key)
            voice.kill();
    });
    commitMessages();
}

void cSynthChannel::silenceKey(int key)
{
    forEachBusyVoice([key](cSynthVoice& voice) {
        if (voice.m_key == key)
            voice.kill();
    });
}

void cSynthChannel::onPolyphonicKeyPressure(const cMidiEventPolyphonicKeyPressure& event)
{
    m_midiChannel.setPolyphonicPressure(event.getKey(), event.getPressure());
    noteChangedSource(kSourcePolyPressure);
    commitMessages();
}

void cSynthChannel::onChannelPressure(const cMidiEventChannelPressure& event)
{
    m_midiChannel.setChannelPressure(event.getPressure());
    noteChangedSource(kSourceChannelPressure);
    commitMessages();
}

void cSynthChannel::onPitchBender(const cMidiEventPitchBender& event)
{
    // Held to the wheel's range before the offset, so no input can overflow.
    int bend = event.getBend();
    if (bend < -CMidiChannel::kBendCentre)
        bend = -CMidiChannel::kBendCentre;
    else if (bend >= CMidiChannel::kBendCentre)
        bend = CMidiChannel::kBendCentre - 1;
    m_midiChannel.setPitchBend(bend + CMidiChannel::kBendCentre);
    noteChangedSource(kSourcePitchBend);
    // Instruments whose voices are not sample voices (the synthesised organ oscillators) take
    // the bend with the tuning.
    m_pipe.updateTuning();
    commitMessages();
}

void cSynthChannel::onControlChange(const cMidiEventControlChange& event)
{
    controlChange(event, true);
}

void cSynthChannel::changeModeKeepingKeys(const cMidiEventControlChange& event)
{
    controlChange(event, false);
}

void cSynthChannel::controlChange(const cMidiEventControlChange& event, bool keysGoUp)
{
    const int controller = event.getController();
    syncVoiceControllers();
    m_midiChannel.controlChange(controller, event.getValue());
    // The stored value is the clamped one; out-of-range controller numbers were not stored.
    if (controller >= 0 && controller < cMidiCC::kControllerCount)
    {
        const int value = m_midiChannel.getController(controller);
        if (controller == 0)
            m_requestedProgram.setBank(value);
        else if (controller == 32)
            m_requestedProgram.setFontIndex(value);
        else
        {
            if (keysGoUp)
                m_pipe.controlChange(controller, value);
            else
                m_pipe.changeModeKeepingKeys(controller, value);
            if (m_tonePending)
                m_heldControllers.set(static_cast<size_t>(controller));
            // The damper and the channel-mode messages act beyond the modulators: passed on at
            // once, each time. The others reach the voices with the next block.
            const bool modulatorsOnly = controller != 64 && controller < 120;
            if (!modulatorsOnly)
            {
                const int source = kSourceController + controller;
                forEachBusyVoice([source](cSynthVoice& voice) { voice.controllerChanged(source); });
            }
            else if (m_voiceControllers[controller] != value)
                noteChangedSource(kSourceController + controller);
            if (modulatorsOnly)
                m_voiceControllers[controller] = static_cast<int16_t>(value);
            else if (controller == 121) // it reset other controllers; the voices recomputed only part
                std::fill(std::begin(m_voiceControllers), std::end(m_voiceControllers), kVoiceControllerUnknown);
            if (controller == 120)
                // All Sound Off: the instruments forgot their notes above; what still sounds
                // stops now, whatever pedal or release would have held it.
                forEachBusyVoice([](cSynthVoice& voice) { voice.kill(); });
            else if (controller == 121 && value == 0)
                // The bend went back to the centre: the synthesised organ oscillators take it
                // with the tuning, as on a bend message.
                m_pipe.updateTuning();
        }
    }
    commitMessages();
}

void cSynthChannel::onProgramChange(const cMidiEventProgramChange& event)
{
    m_midiChannel.setProgram(event.getProgram());
    m_requestedProgram.setProgram(m_midiChannel.getProgram());
    if (m_requestedProgram != m_currentProgram)
    {
        m_currentProgram = m_requestedProgram;
        // The sounding voices keep the sound controls they computed; the new tone's resend
        // recomputes them only where its values differ.
        syncVoiceControllers();
        m_midiChannel.resetSoundControllers();
        forEachBusyVoice([](cSynthVoice& voice) { voice.latchVolume(); });
        m_pipe.programChange();
        requestTone(findPreset());
    }
    commitMessages();
}

void cSynthChannel::reset()
{
    m_pipe.reset();
    // No instrument is left to read the preset.
    m_preset = nullptr;
    requestTone(nullptr);
}

void cSynthChannel::refresh()
{
    requestTone(findPreset());
}

void cSynthChannel::resendControls()
{
    if (m_container == nullptr || m_container->getPrmSynth() == nullptr)
        return;
    const cPrmSynth& prm = *m_container->getPrmSynth();
    const cPrmMapSel selector(cPrmMapSel::kChannel, m_channelIndex);
    for (int id = kControlFirst; id < kControlEnd; ++id)
        m_pipe.setControl(id - kControlFirst, prm.getValue(selector, id));
}

cXPreset* cSynthChannel::findPreset() const
{
    cXPreset* preset = nullptr;
    if (m_container != nullptr)
    {
        // The last bank that holds the key wins, so a later bank overrides an earlier one.
        for (const cXfont* font : m_container->getFontList())
            if (font != nullptr)
                if (cXPreset* found = font->findPreset(m_currentProgram))
                    preset = found;
    }
    cLog& log = cLog::getInstance();
    if (preset != nullptr)
        log.log(1, "Changed Preset \"%s\" on Channel %d: (%d,%d,%d)", preset->getName().c_str(), m_channelIndex,
                m_currentProgram.getProgram(), m_currentProgram.getBank(), m_currentProgram.getFontIndex());
    else
        log.log(1, "Preset Not Found on Channel %d: (%d,%d,%d)", m_channelIndex, m_currentProgram.getProgram(),
                m_currentProgram.getBank(), m_currentProgram.getFontIndex());
    return preset;
}

void cSynthChannel::requestTone(cXPreset* preset)
{
    m_pendingPreset = preset;
    m_tonePending = true;
    // What came for an earlier waiting tone would have reached that tone, not this one; the
    // controllers stay with the channel and are given again.
    m_heldParameters.reset();
    installTone();
}

void cSynthChannel::selectReadyTone() noexcept
{
    if (m_tonePending && installTone())
        commitMessages();
}

bool cSynthChannel::installTone()
{
    const unsigned type = m_pendingPreset != nullptr ? m_pendingPreset->getPluginType() : kMutePluginType;
    const unsigned sub = m_pendingPreset != nullptr ? m_pendingPreset->getPluginSub() : 0;
    cPluginStock* stock = m_container != nullptr ? m_container->getPluginStock() : nullptr;
    cPluginInterface* plugin = nullptr;
    if (stock != nullptr)
    {
        // Built on the stock's thread only: a variant not ready yet is waited for.
        plugin = stock->take(type, sub);
        if (plugin == nullptr)
            return false;
    }
    else
    {
        // No synthesizer around the channel (while it is built, or in a test): not on an audio
        // thread, so it builds its own.
        plugin = cPluginType().create(type);
    }

    m_tonePending = false;
    m_preset = m_pendingPreset;
    m_pendingPreset = nullptr;
    m_pluginType = static_cast<int>(type);
    cLog::getInstance().log(1, "Selected New Plugin: %s", cXConveter::getPresetPluginTypeName(type));
    m_pipe.pushPlugin(plugin);
    applyPresetParameters();

    // What arrived while the instrument was not ready, after the preset's own values as a change
    // made at once would have had it.
    if (m_heldParameters.any() && m_container != nullptr && m_container->getPrmSynth() != nullptr)
    {
        const cPrmSynth& prm = *m_container->getPrmSynth();
        const cPrmMapSel channelMap(cPrmMapSel::kChannel, m_channelIndex);
        for (int i = 0; i < kHeldParameterCount; ++i)
            if (m_heldParameters.test(static_cast<size_t>(i)))
            {
                const int id = i < kEffectParameterEnd ? i : i - kEffectParameterEnd + kControlFirst;
                onParameterChange(channelMap, id, prm.getValue(channelMap, id));
            }
    }
    m_heldParameters.reset();
    // The channel-mode messages acted on the channel itself, which the instrument reads.
    for (int cc = 0; cc < 120; ++cc)
        if (m_heldControllers.test(static_cast<size_t>(cc)))
            m_pipe.controlNewest(cc, m_midiChannel.getController(cc));
    m_heldControllers.reset();
    return true;
}

void cSynthChannel::applyPresetParameters()
{
    if (m_container == nullptr || m_container->getPrmSynth() == nullptr)
        return;
    cPrmSynth& prm = *m_container->getPrmSynth();

    cXEffectPrmList& list = m_presetParameters;
    if (m_preset != nullptr)
        list = m_preset->getEffect().m_prmList;
    else
        list.reset();
    const int reverbSend = m_midiChannel.getController(91);
    for (int id : kReverbSendIds)
        list.setParameter(id, reverbSend);

    const cPrmMapSel channelMap(cPrmMapSel::kChannel, m_channelIndex);
    for (const cXEffectPrm& parameter : list.getAll())
        if (parameter.m_id >= 0 && parameter.m_id < kEffectParameterEnd
            && !m_heldParameters.test(static_cast<size_t>(parameter.m_id)))
            prm.setValue(channelMap, parameter.m_id, parameter.m_value);

    const cPrmMapSel patchMap(cPrmMapSel::kPatch, m_channelIndex);
    for (int slot = 0; slot < kControlSlotCount; ++slot)
        prm.setValue(patchMap, slot, m_preset != nullptr ? m_preset->getControls().getControl(slot) : 0);
    if (m_preset != nullptr)
        m_preset->getControls().dump();
    else
        cXControlList().dump();
    prm.setValue(patchMap, kPatchPluginTypeId, m_preset != nullptr ? static_cast<int>(m_preset->getPluginType()) : 0);
}

void cSynthChannel::onChannelLevelChanged(float)
{
    if (cAudioProcessorThread* audio = getAudioThread())
        audio->setMasterGain(m_midiChannel.getLevel());
}

void cSynthChannel::onChannelTuningChanged()
{
    retuneVoices();
}

void cSynthChannel::onParameterChange(const cPrmMapSel& selector, int id, int value)
{
    if (selector.getFamily() != cPrmMapSel::kChannel)
        return;
    if (m_tonePending)
    {
        // It belongs to the tone on its way: the one sounding keeps its own.
        if (id >= 0 && id < kEffectParameterEnd)
            m_heldParameters.set(static_cast<size_t>(id));
        else if (id >= kControlFirst && id < kControlEnd)
            m_heldParameters.set(static_cast<size_t>(id - kControlFirst + kEffectParameterEnd));
        return;
    }
    if (id >= 0 && id < kEffectParameterEnd)
        m_pipe.setEffectParameter(id, value);
    else if (id >= kControlFirst && id < kControlEnd)
        m_pipe.setControl(id - kControlFirst, value);
}
