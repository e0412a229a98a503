/*
 * Implements the dispatcher: the constructor binds each dispatched parameter by ID and registers
 * as the tree's listener, so any change raises a counter through noteChange. dispatch runs on the
 * audio thread once per block. It handles a change of receive channel or tone and clears the
 * given-value flags. Only when the counter moved, or when forced, it runs dispatchChangedValues,
 * which compares each value with its sent copy and hands the differences to the send helpers.
 * Those helpers turn values into controllers, RPN sequences, system-exclusive messages or a master
 * gain for m_target and m_engine, counting each one in m_sentEvents. The given flags and the
 * effect parameters' sent copies are atomics because other threads mark them.
 */
#include "plugin/ParameterDispatcher.h"

#include <cmath>

#include "core/audio/cAudioProcessorThread.h"
#include "core/protocol/cEfxSysex.h"
#include "core/runtime/cLog.h"
#include "core/synth/cMidiEvent.h"
#include "core/synth/cMidiEventHandler.h"
#include "core/protocol/cSysexData.h"
#include "core/protocol/cSystemSysex.h"
#include "plugin/Parameters.h"
#include "plugin/cSoundInfo.h"
#include "plugin/userdata/cVelocityCompander.h"

namespace
{
// Log level for every message here; dispatchChangedValues formats its messages only when this
// level is enabled.
constexpr int kInfo = 1;
// Channel-parameter base per effect slot: base is the type, base + 1 the switch and base + 100 + k
// parameter k, so slot 1's parameter 3 goes to 200 + 100 + 3 = 303.
constexpr int kSlotBase[ParameterDispatcher::kEffectSlots] = { 0, 200, 400 };

// Order sets the system parameter numbers, sent as 10 + i: level 10, damp 11, size 12, width 13,
// predelay 14.
const char* const kReverbIds[ParameterDispatcher::kReverbCount] = {
    Parameters::ID::revLevel, Parameters::ID::revDamp, Parameters::ID::revSize, Parameters::ID::revWidth,
    Parameters::ID::revPredelay
};

// Clamps to the MIDI data range, e.g. -5 gives 0 and 200 gives 127; used for controller numbers,
// values, programs and the velocity map's index.
int clampMidi(int value) noexcept
{
    return value < 0 ? 0 : (value > 127 ? 127 : value);
}
}

ParameterDispatcher::ParameterDispatcher(juce::AudioProcessorValueTreeState& parameters) : m_parameters(parameters)
{
    using namespace Parameters;
    for (int i = 0; i < kControlCount; ++i)
        m_controls[i] = makeLink(ID::q7rcontrol[i]);
    // Volume and tune are compared as floats, so only their value pointer is kept and no name.
    m_masterVolume.value = listenTo(ID::masterVolume);
    m_masterPan = makeLink(ID::masterPan);
    m_modulation = makeLink(ID::modulation);
    m_masterTune.value = listenTo(ID::masterTune);
    m_masterCoarse = makeLink(ID::masterCoarse);
    m_masterFine = makeLink(ID::masterFine);
    for (int i = 0; i < kReverbCount; ++i)
        m_reverb[i] = makeLink(kReverbIds[i]);
    m_revEnable = makeLink(ID::revEnable);
    m_revSend = makeLink(ID::revSend);
    for (int s = 0; s < kEffectSlots; ++s)
    {
        m_efxOn[s] = makeLink(ID::efxOn[s]);
        m_efxType[s] = makeLink(ID::efxType[s]);
        // Every type of every slot is listened to, not only the current one, so a change to
        // another type's value also raises the count, even though dispatch reads only the current
        // type.
        for (int t = 0; t < cEfxTable::kTypeCount; ++t)
            for (int k = 0; k < cEfxTable::kMaxParams; ++k)
            {
                const juce::String id = getEffectParameterId(s, t, k);
                m_efxParams[s][t][k] = listenTo(id);
                // The name serves only the log; a missing ID leaves the pointer null, which
                // dispatch skips, and the name empty.
                if (const auto* parameter = parameters.getParameter(id))
                    m_efxParamNames[s][t][k] = parameter->getName(64);
                // Starts at kNotSent rather than 0, so the first dispatch sends each current-type
                // parameter even when its value is 0.
                m_efxParamSent[s][t][k].store(kNotSent, std::memory_order_relaxed);
            }
    }
    for (int k = 0; k < kKeyCount; ++k)
        m_temperament[k] = makeLink(getKeyTuningId(k));
    for (int i = 0; i < kVelocityPointCount; ++i)
        m_velocity[i] = makeLink(ID::velcompPoint[i]);
    m_exprAssign = makeLink(ID::exprAssign);

    // Identity map: velocity v plays as v until a dispatch finds a curve point that differs from
    // its sent copy of 0 and rebuilds the map.
    for (int i = 0; i < kKeyCount; ++i)
        m_velocityMap[i] = static_cast<uint8_t>(i);
}

ParameterDispatcher::~ParameterDispatcher()
{
    // Removes exactly the listeners listenTo added; IDs the tree lacked were never added.
    for (const auto& id : m_listenedIds)
        m_parameters.removeParameterListener(id, this);
}

// The raw value of a dispatched parameter (null when the tree lacks it), whose every change
// raises the change count: the tree stores the value before it calls its listeners.
const std::atomic<float>* ParameterDispatcher::listenTo(const juce::String& id)
{
    const std::atomic<float>* value = m_parameters.getRawParameterValue(id);
    if (value != nullptr)
    {
        m_parameters.addParameterListener(id, this);
        m_listenedIds.add(id);
    }
    return value;
}

ParameterDispatcher::IntLink ParameterDispatcher::makeLink(const juce::String& id)
{
    IntLink link;
    link.value = listenTo(id);
    // getName(64) limits the logged name to 64 characters.
    if (const auto* parameter = m_parameters.getParameter(id))
        link.name = parameter->getName(64);
    return link;
}

// Which parameter moved and its value are ignored: the next dispatch reads every value itself.
void ParameterDispatcher::parameterChanged(const juce::String&, float)
{
    noteChange();
}

void ParameterDispatcher::setEngine(cMidiEventHandler* target, cAudioProcessorThread* engine) noexcept
{
    m_target = target;
    m_engine = engine;
}

int ParameterDispatcher::toInt(float v) noexcept
{
    // NaN and the infinities give 0.
    if (!std::isfinite(v))
        return 0;
    // Far beyond every parameter's range; keeps the conversion defined.
    const float limited = v < -1.0e6f ? -1.0e6f : (v > 1.0e6f ? 1.0e6f : v);
    // nearbyint rounds in the current mode, by default to nearest with ties to even: 2.5 gives 2
    // and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(limited));
}

int ParameterDispatcher::readInt(const std::atomic<float>* value) noexcept
{
    return value != nullptr ? toInt(value->load(std::memory_order_relaxed)) : 0;
}

bool ParameterDispatcher::readBool(const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load(std::memory_order_relaxed) >= 0.5f;
}

void ParameterDispatcher::resetSentValues() noexcept
{
    for (auto& link : m_controls)
        link.sent = 0;
    m_masterVolume.sent = 0.0f;
    m_masterPan.sent = 0;
    m_modulation.sent = 0;
    m_masterTune.sent = 0.0f;
    m_masterCoarse.sent = 0;
    m_masterFine.sent = 0;
    for (auto& link : m_reverb)
        link.sent = 0;
    m_revEnable.sent = 0;
    m_revSend.sent = 0;
    for (int s = 0; s < kEffectSlots; ++s)
    {
        m_efxOn[s].sent = 0;
        m_efxType[s].sent = 0;
        // kNotSent makes the next dispatch send every parameter of each slot's current type, while
        // the other copies above return to 0 and go out only where the value differs from 0.
        for (auto& perType : m_efxParamSent[s])
            for (auto& sent : perType)
                sent.store(kNotSent, std::memory_order_relaxed);
    }
    for (auto& link : m_temperament)
        link.sent = 0;
    // The copies of keys that are tuned now differ from their values without any value moving.
    noteChange();
}

void ParameterDispatcher::markEffectParameterUnsent(int slot, int type, int index) noexcept
{
    if (slot < 0 || slot >= kEffectSlots || type < 0 || type >= cEfxTable::kTypeCount || index < 0
        || index >= cEfxTable::kMaxParams)
        return;
    // Stored before noteChange, whose release pairs with dispatch's acquire load, so the audio
    // thread that sees the new count also sees kNotSent.
    m_efxParamSent[slot][type][index].store(kNotSent, std::memory_order_relaxed);
    noteChange();
}

void ParameterDispatcher::noteEffectValueGiven(int slot, int type, int index) noexcept
{
    if (slot < 0 || slot >= kEffectSlots || type < 0 || type >= cEfxTable::kTypeCount || index < 0
        || index >= cEfxTable::kMaxParams)
        return;
    // One bit per index, so this relies on kMaxParams being at most 32.
    m_efxGiven[slot][type].fetch_or(1u << index, std::memory_order_acq_rel);
    // Lets dispatch skip forgetGivenValues entirely in a block in which nothing was given.
    m_anyGiven.store(true, std::memory_order_release);
}

bool ParameterDispatcher::isEffectValueGiven(int slot, int type, int index) const noexcept
{
    if (slot < 0 || slot >= kEffectSlots || type < 0 || type >= cEfxTable::kTypeCount || index < 0
        || index >= cEfxTable::kMaxParams)
        return false;
    return (m_efxGiven[slot][type].load(std::memory_order_acquire) & (1u << index)) != 0;
}

void ParameterDispatcher::noteValueGiven(Given group, int index) noexcept
{
    if (index < 0 || index >= kKeyCount)
        return;
    // Index 70 lands in word 1, bit 6.
    m_given[static_cast<int>(group)][index / 64].fetch_or(uint64_t(1) << (index % 64), std::memory_order_acq_rel);
    m_anyGiven.store(true, std::memory_order_release);
}

bool ParameterDispatcher::isValueGiven(Given group, int index) const noexcept
{
    if (index < 0 || index >= kKeyCount)
        return false;
    return (m_given[static_cast<int>(group)][index / 64].load(std::memory_order_acquire) & (uint64_t(1) << (index % 64)))
           != 0;
}

void ParameterDispatcher::forgetGivenValues() noexcept
{
    // The exchange tests and clears the flag in one step; with nothing given, no word is touched.
    if (!m_anyGiven.exchange(false, std::memory_order_acq_rel))
        return;
    for (auto& perSlot : m_efxGiven)
        for (auto& given : perSlot)
            given.store(0, std::memory_order_release);
    for (auto& perGroup : m_given)
        for (auto& given : perGroup)
            given.store(0, std::memory_order_release);
}

int ParameterDispatcher::getEffectParameterSent(int slot, int type, int index) const noexcept
{
    if (slot < 0 || slot >= kEffectSlots || type < 0 || type >= cEfxTable::kTypeCount || index < 0
        || index >= cEfxTable::kMaxParams)
        return kNotSent;
    return m_efxParamSent[slot][type][index].load(std::memory_order_relaxed);
}

int ParameterDispatcher::getSentTemperament(int key) const noexcept
{
    // An out-of-range key reads as 0.
    return key >= 0 && key < kKeyCount ? m_temperament[key].sent : 0;
}

uint8_t ParameterDispatcher::mapVelocity(int velocity) const noexcept
{
    return m_velocityMap[clampMidi(velocity)];
}

void ParameterDispatcher::dispatch(bool force, int toneIndex, int settingsChannel) noexcept
{
    // The note-offs go out before the new channel is stored. m_receiveChannel starts at 17, so a
    // first dispatch with any other setting also sends them.
    if (settingsChannel != getReceiveChannel())
    {
        sendAllNoteOff();
        setReceiveChannel(settingsChannel);
    }

    // m_sentToneIndex starts at kNotSent, so the first dispatch selects the tone. A negative index
    // is recorded but sends nothing, and a forced call sends the tone again.
    if (force || toneIndex != m_sentToneIndex)
    {
        m_sentToneIndex = toneIndex;
        if (toneIndex >= 0)
            sendTone(toneIndex);
    }

    // The values given before this block have reached the engine: a type change after it resets
    // them as any other.
    if (m_anyGiven.load(std::memory_order_relaxed))
        forgetGivenValues();

    // Taken before the values are read: a change that lands during the comparison raises the
    // count again and is compared once more in the next block.
    const uint32_t changes = m_changes.load(std::memory_order_acquire);
    // No counter change since the last comparison means no value moved, so nothing is read.
    if (!force && changes == m_dispatchedChanges)
        return;
    m_dispatchedChanges = changes;
    dispatchChangedValues(force);
}

void ParameterDispatcher::dispatchChangedValues(bool force) noexcept
{
    cLog& log = cLog::getInstance();
    const bool logging = log.isEnabled(kInfo);

    // Not forced: a resend must not push the expression pedal to full.
    const int expr = readInt(m_exprAssign);
    // m_sentExprAssign mirrors the copy for readers on other threads. Switching away from 1 sends
    // nothing.
    if (expr != m_exprAssign.sent)
    {
        m_exprAssign.sent = expr;
        m_sentExprAssign.store(expr, std::memory_order_relaxed);
        if (expr == 1)
            sendController(11, 127);
    }

    for (int i = 0; i < kControlCount; ++i)
    {
        IntLink& link = m_controls[i];
        const int value = readInt(link);
        if (force || value != link.sent)
        {
            link.sent = value;
            // The controls run from -64 to 63, so the offset maps them onto 0 to 127 (-64 gives 0,
            // 0 gives 64); control i goes to controller 106 + i.
            sendController(106 + i, value + 64);
            if (logging)
                log.log(kInfo, "q7r parameter %s changed: number %d, value %d", link.name.toRawUTF8(), i, value);
        }
    }

    // Skipped when the tree lacks the ID, since readFloat dereferences without a null check.
    if (m_masterVolume.value != nullptr)
    {
        const float volume = readFloat(m_masterVolume);
        // An exact float comparison; a NaN reading returns the sent copy and therefore sends
        // nothing.
        if (force || volume != m_masterVolume.sent)
        {
            m_masterVolume.sent = volume;
            applyMasterVolume(volume);
        }
    }

    const int pan = readInt(m_masterPan);
    if (force || pan != m_masterPan.sent)
    {
        m_masterPan.sent = pan;
        // Pan, -64 to 63, becomes controller 10 at 0 to 127.
        sendController(10, pan + 64);
    }

    const int modulation = readInt(m_modulation);
    if (force || modulation != m_modulation.sent)
    {
        m_modulation.sent = modulation;
        sendController(1, modulation);
    }

    if (m_masterTune.value != nullptr)
    {
        const float tune = readFloat(m_masterTune);
        if (force || tune != m_masterTune.sent)
        {
            m_masterTune.sent = tune;
            sendMasterTune(tune);
        }
    }

    const int coarse = readInt(m_masterCoarse);
    if (force || coarse != m_masterCoarse.sent)
    {
        m_masterCoarse.sent = coarse;
        sendCoarseTune(coarse);
    }

    const int fine = readInt(m_masterFine);
    if (force || fine != m_masterFine.sent)
    {
        m_masterFine.sent = fine;
        sendFineTune(fine);
    }

    for (int i = 0; i < kReverbCount; ++i)
    {
        IntLink& link = m_reverb[i];
        const int value = readInt(link);
        if (force || value != link.sent)
        {
            link.sent = value;
            sendSystemParameter(10 + i, value);
            if (logging)
                log.log(kInfo, "reverb parameter %s changed: number %d, value %d", link.name.toRawUTF8(), i, value);
        }
    }

    // readBool counts 0.5 and above as on, so the comparison is between 0 and 1.
    const int reverbOn = readBool(m_revEnable.value) ? 1 : 0;
    if (force || reverbOn != m_revEnable.sent)
    {
        m_revEnable.sent = reverbOn;
        sendSystemParameter(16, reverbOn);
    }

    const int send = readInt(m_revSend);
    if (force || send != m_revSend.sent)
    {
        m_revSend.sent = send;
        sendController(91, send);
    }

    for (int s = 0; s < kEffectSlots; ++s)
    {
        IntLink& link = m_efxOn[s];
        const int on = readBool(link.value) ? 1 : 0;
        if (force || on != link.sent)
        {
            link.sent = on;
            // Switches go out before types, and types before parameters, so a new type's
            // parameters follow the type message in the same block.
            sendChannelParameter(kSlotBase[s] + 1, on);
            if (logging)
                log.log(kInfo, "efx switch %s changed: value %d", link.name.toRawUTF8(), on);
        }
    }

    for (int s = 0; s < kEffectSlots; ++s)
    {
        IntLink& link = m_efxType[s];
        const int type = readInt(link);
        if (force || type != link.sent)
        {
            link.sent = type;
            sendChannelParameter(kSlotBase[s], type);
            if (logging)
                log.log(kInfo, "efx type %s changed: value %d", link.name.toRawUTF8(), type);
        }
    }

    // Only the current type of each slot is looked at; the other types keep their copies.
    for (int s = 0; s < kEffectSlots; ++s)
    {
        // Clamped so that an out-of-range type still indexes a valid table row; the same cached
        // read decided the type message above.
        const int type = juce::jlimit(0, cEfxTable::kTypeCount - 1, readInt(m_efxType[s]));
        for (int k = 0; k < cEfxTable::kMaxParams; ++k)
        {
            const std::atomic<float>* value = m_efxParams[s][type][k];
            if (value == nullptr)
                continue;
            // The cache is per slot, type and index, so a type not being read keeps its last raw
            // value.
            const int v = readInt(value, m_efxParamReads[s][type][k]);
            std::atomic<int>& sent = m_efxParamSent[s][type][k];
            if (force || v != sent.load(std::memory_order_relaxed))
            {
                sent.store(v, std::memory_order_relaxed);
                sendChannelParameter(kSlotBase[s] + 100 + k, v);
                if (logging)
                    log.log(kInfo, "efx prm %s changed: value %d", m_efxParamNames[s][type][k].toRawUTF8(), v);
            }
        }
    }

    // Changed only: after a prepare the copies are 0, so only the keys that are tuned go out.
    for (int k = 0; k < kKeyCount; ++k)
    {
        IntLink& link = m_temperament[k];
        const int value = readInt(link);
        if (value != link.sent)
        {
            link.sent = value;
            // Key k's tuning goes to system parameter 128 + k, e.g. key 60 to 188.
            sendSystemParameter(128 + k, value);
            if (logging)
                log.log(kInfo, "[%3d]%-16s changed: value %d", k, link.name.toRawUTF8(), value);
        }
    }

    // The map is rebuilt once after all points are compared, not once per changed point.
    bool curveChanged = false;
    for (auto& link : m_velocity)
    {
        const int value = readInt(link);
        if (value != link.sent)
        {
            link.sent = value;
            curveChanged = true;
            if (logging)
                log.log(kInfo, "Changed Section %-28s: value %d", link.name.toRawUTF8(), value);
        }
    }
    if (curveChanged)
        rebuildVelocityMap();
}

void ParameterDispatcher::sendTone(int toneIndex) noexcept
{
    // A missing sound list or an unknown tone sends nothing. dispatch has already recorded the
    // index, so the tone is not tried again until it changes or a call is forced.
    if (m_soundInfo == nullptr)
        return;
    const cSoundInfo::cToneInfo* tone = m_soundInfo->getTone(toneIndex);
    if (tone == nullptr)
        return;
    cLog& log = cLog::getInstance();
    if (log.isEnabled(kInfo))
        log.log(kInfo, "Send Tone: %s (%d,%d,%d)", tone->name.toRawUTF8(), tone->pc, tone->cc00, tone->cc32);
    sendBankAndProgram(tone->pc, tone->cc00, tone->cc32);
}

void ParameterDispatcher::rebuildVelocityMap() noexcept
{
    cVelocityCompander::Curve curve;
    for (int i = 0; i < kVelocityPointCount; ++i)
        curve.p[i] = static_cast<uint8_t>(m_velocity[i].sent);
    cVelocityCompander::buildTable(curve, m_velocityMap);
}

void ParameterDispatcher::sendController(int controller, int value) noexcept
{
    if (m_target == nullptr)
        return;
    // Every controller is addressed to the engine channel, whatever the receive channel is.
    m_target->onControlChange(cMidiEventControlChange(kEngineChannel, clampMidi(controller), clampMidi(value)));
    ++m_sentEvents;
}

void ParameterDispatcher::sendAllNoteOff() noexcept
{
    // The keys and pedals of the channel left behind are no longer heard: all of them go up, so
    // no note a pedal held waits for a pedal that will never come up.
    sendController(123, 0);
    sendController(64, 0);
    sendController(66, 0);
    cLog::getInstance().log(kInfo, "sendAllNoteOff");
}

void ParameterDispatcher::sendBankAndProgram(int program, int bankMsb, int bankLsb) noexcept
{
    if (m_target == nullptr)
        return;
    // Bank select MSB (0) and LSB (32) go before the program change, which takes the bank selected
    // last.
    sendController(0, bankMsb);
    sendController(32, bankLsb);
    m_target->onProgramChange(cMidiEventProgramChange(kEngineChannel, clampMidi(program)));
    ++m_sentEvents;
}

void ParameterDispatcher::sendCoarseTune(int semitones) noexcept
{
    sendController(101, 0);
    sendController(100, 2);
    // RPN 0/2 is coarse tuning with 64 as centre: -12 semitones gives 52. The RPN null (127/127)
    // that follows keeps later data entry from retuning.
    sendController(6, (semitones + 64) & 0x7F);
    sendController(101, 127);
    sendController(100, 127);
}

void ParameterDispatcher::sendFineTune(int cents) noexcept
{
    const int limited = juce::jlimit(-100000, 100000, cents);
    // 100 cents spans 8192 of the 14-bit range, centred at 8192: +50 gives 12288 (MSB 96, LSB 0),
    // -100 gives 0 and +100 clamps to 16383. The ±100000 limit keeps the product within int.
    const int x = juce::jmax(0, juce::jmin(16383, 8192 + limited * 8192 / 100));
    sendController(101, 0);
    sendController(100, 1);
    sendController(6, x >> 7);
    sendController(38, x & 0x7F);
    sendController(101, 127);
    sendController(100, 127);
}

void ParameterDispatcher::sendSystemParameter(int id, int value) noexcept
{
    if (m_target == nullptr)
        return;
    cSysexData data;
    // The message is built on the stack for each call and passed on by pointer and length.
    cSystemSysex().makeParameterChange(data, id, value);
    m_target->onSysex(cMidiEventSysex(data.getData(), data.getLength()));
    ++m_sentEvents;
}

void ParameterDispatcher::sendChannelParameter(int id, int value) noexcept
{
    if (m_target == nullptr)
        return;
    cSysexData data;
    // Effect messages carry the engine channel, unlike the system messages.
    cEfxSysex().makeParameterChange(data, kEngineChannel, id, value);
    m_target->onSysex(cMidiEventSysex(data.getData(), data.getLength()));
    ++m_sentEvents;
}

void ParameterDispatcher::sendMasterTune(float hertz) noexcept
{
    // The logarithm has no value there; the parameter's range never goes near it.
    if (!(hertz > 0.0f) || !std::isfinite(hertz))
        return;
    // 440 Hz gives 0, higher pitches a positive and lower a negative deviation; the limit below
    // keeps the int conversion defined.
    const double deviation = std::log10(static_cast<double>(hertz) / 440.0) * 398631.0;
    sendSystemParameter(1, static_cast<int>(juce::jlimit(-1.0e7, 1.0e7, deviation)));
}

void ParameterDispatcher::applyMasterVolume(float decibels) noexcept
{
    if (m_engine == nullptr || !std::isfinite(decibels))
        return;
    const float limited = juce::jlimit(-1000.0f, 1000.0f, decibels);
    // The int cast truncates toward zero before the -3 offset and the -96 to 6 clamp: 0 dB gives
    // -3 and a gain of about 0.708, -0.5 dB also -3, and -24 dB gives -27 and about 0.0447.
    const int d = juce::jmax(-96, juce::jmin(6, static_cast<int>(limited) - 3));
    m_engine->setMasterGain(static_cast<float>(std::pow(10.0, d / 20.0)));
    // A gain change counts as a sent event like the messages.
    ++m_sentEvents;
}
