/*
 * Builds and runs the second transistor organ that its manuals share. setup creates the
 * oscillators, with index i sounding note i + 35, and wires each key of the two manuals and the
 * pedal through contacts to one oscillator and one bus bar. onRegisterCommon makes the effect
 * module if needed, binds each oscillator to one of its voices and posts the module to the audio
 * thread. Tab and switch changes set bar steps, recompute the oscillator levels and pass their
 * state to the module as parameters. startVoice and removeVoice post voices to the engine and take
 * them out again.
 */
#include "organs/transistor/cPluginCommonFarfisa.h"

#include <algorithm>
#include <cmath>

#include "core/audio/cAudioProcessorThread.h"
#include "core/protocol/cPrmSynthTuning.h"
#include "core/runtime/cLog.h"
#include "core/runtime/cResidentReserve.h"
#include "core/synth/CMidiChannel.h"
#include "effects/modules/cDspEffectClass.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/frame/cPluginManualBase.h"
#include "organs/transistor/cDspEffectFarfisa.h"
#include "organs/transistor/cDspFarfisaVoice.h"

namespace
{
constexpr int kManualKeys = 88;
constexpr int kPedalKeys = 52;
constexpr int kFirstKey = 21;
// Semitone offsets of a manual key's four contacts: an octave down, at pitch, an octave up, and an
// octave and a fifth up.
constexpr int kIntervals[4] = { -12, 0, 12, 19 };
constexpr int kMaxContactsPerOscillator = 64;
const char* const kTabNames[cPluginCommonFarfisa::kTabCount] = {
    "BASS 16", "STRINGS 16", "FLUTE 8", "OBOE 8", "TRUMPET 8", "STRINGS 8", "FLUTE 4", "STRINGS 4", "223", "BRILLIANT",
};
const char* const kSwitchNames[cPluginCommonFarfisa::kSwitchCount] = {
    "16", "8", "4", "223", "ALLBOOSTER", "MULTITONE_BOOSTER",
};
const char* const kPedalSwitchNames[2] = { "PEDAL BASS", "PEDAL MODE" };
// First and last bar of each tab's footage group; tab 9 sets no bar.
constexpr int kTabBars[cPluginCommonFarfisa::kTabCount][2] = {
    { 0, 3 }, { 0, 3 }, { 4, 7 }, { 4, 7 }, { 4, 7 }, { 4, 7 }, { 8, 11 }, { 8, 11 }, { 12, 13 }, { -1, -1 },
};

// Folds note + interval by octaves into 1..kOscillatorCount, since oscillator n sounds note n +
// 35. For example, note 21 at -12 gives -26, and three added octaves make 10. Note 108 at +19
// gives 92, and two octaves off make 68.
int oscillatorFor(int note, int interval) noexcept
{
    int n = note + interval - 35;
    while (n < 1)
        n += 12;
    while (n > cPluginCommonFarfisa::kOscillatorCount)
        n -= 12;
    return n;
}

// Level in dB of a manual contact by its note range. For example, contact 0 at note 40 gets -30.2.
// Above note 96, contacts 1 and 2 drop to -32.2 and -34.2.
float manualContactDb(int contact, int note) noexcept
{
    switch (contact)
    {
    case 0: return note <= 23 ? -38.2f : note <= 35 ? -34.2f : note <= 47 ? -30.2f : -27.2f;
    case 1: return note <= 23 ? -35.2f : note <= 35 ? -31.2f : note <= 96 ? -27.2f : -32.2f;
    case 2: return note <= 23 ? -31.2f : note <= 96 ? -27.2f : -34.2f;
    default: return -27.2f;
    }
}

// Converts dB to amplitude after adding 11.4 dB; for example, -27.2 becomes 10^(-15.8/20), about
// 0.162.
float linear(float db) noexcept
{
    return std::pow(10.0f, (11.4f + db) / 20.0f);
}
}

cPluginCommonFarfisa::cPluginCommonFarfisa()
    : cPluginCommonTransistor({ 1019, 1020, 1021, 1035, 1033, 1034, 1036, 1032 })
{
}

cPluginCommonFarfisa::~cPluginCommonFarfisa()
{
    if (!m_effectPosted)
        delete m_module;
}

// Does nothing once a manual has registered and m_current is set. Otherwise it builds ahead, so
// registration finds the keyboards and the module ready.
void cPluginCommonFarfisa::prepare(unsigned)
{
    if (m_current != nullptr)
        return;
    setup();
    if (m_module == nullptr)
        m_module = static_cast<cDspEffectFarfisa*>(cDspEffectClass::create(cDspEffectClass::kKindFarfisa));
}

float cPluginCommonFarfisa::voiceTune() const noexcept
{
    cPluginContainer* container = getContainer();
    const cPrmSynthTuning* tuning = container != nullptr ? container->getTuning() : nullptr;
    // The master tune is divided by 100, so a value of 50 adds half a semitone.
    double semitones = tuning != nullptr ? tuning->getMasterTune() / 100.0 : 0.0;
    // The wheel bends the oscillators as it bends a sample voice, over the channel's range.
    if (const CMidiChannel* channel = container != nullptr ? container->getMidiChannel() : nullptr)
        semitones += channel->getPitchBendSensitivity() * static_cast<double>(channel->getPitchBend() - CMidiChannel::kBendCentre)
                     / CMidiChannel::kBendCentre;
    return static_cast<float>(semitones);
}

void cPluginCommonFarfisa::buildManualKeyboard(cTransistorKeyboard& keyboard, const char* name)
{
    keyboard.m_name = name;
    keyboard.m_firstKey = kFirstKey;
    // Bars and keys are sized once, before any contact takes a pointer to a bar; resizing them
    // later would leave those pointers dangling.
    keyboard.m_bars.resize(14);
    for (int b = 0; b < 14; ++b)
    {
        keyboard.m_bars[static_cast<size_t>(b)].m_index = b;
        keyboard.m_bars[static_cast<size_t>(b)].m_group = b / 4;
    }
    keyboard.m_keys.resize(kManualKeys);
    for (int k = 0; k < kManualKeys; ++k)
    {
        const int note = kFirstKey + k;
        // The key's section picks which of the four bars in a footage group carries it. For note
        // 65, section 1, the contacts reach oscillators 18, 30, 42 and 49 on bars 1, 5, 9 and 13.
        const int section = note <= 59 ? 0 : note <= 71 ? 1 : note <= 83 ? 2 : 3;
        cTransistorKeyContact& key = keyboard.m_keys[static_cast<size_t>(k)];
        for (int c = 0; c < 4; ++c)
        {
            cTransistorContact contact;
            contact.m_oscillator = &getOscillator(oscillatorFor(note, kIntervals[c]));
            // Contact 3 feeds bar 12 up to note 59 and bar 13 above it, so the 2 2/3' group has
            // two bars and not four.
            const int bar = c < 3 ? 4 * c + section : (note <= 59 ? 12 : 13);
            contact.m_busBar = &keyboard.m_bars[static_cast<size_t>(bar)];
            contact.m_level = linear(manualContactDb(c, note));
            key.m_contacts.push_back(contact);
        }
    }
}

void cPluginCommonFarfisa::buildPedalKeyboard()
{
    m_pedal.m_name = "Pedal";
    m_pedal.m_firstKey = kFirstKey;
    m_pedal.m_bars.resize(1);
    // The pedal's single bar is group 4, set apart from the manual groups 0 to 3 that b / 4 gives.
    m_pedal.m_bars[0].m_group = 4;
    m_pedal.m_keys.resize(kPedalKeys);
    for (int k = 0; k < kPedalKeys; ++k)
    {
        const int note = kFirstKey + k;
        cTransistorContact contact;
        contact.m_oscillator = &getOscillator(oscillatorFor(note, 0));
        contact.m_busBar = &m_pedal.m_bars[0];
        contact.m_level = linear(note <= 23 ? -33.2f : note <= 35 ? -30.2f : -27.2f);
        m_pedal.m_keys[static_cast<size_t>(k)].m_contacts.push_back(contact);
    }
}

void cPluginCommonFarfisa::setup()
{
    if (m_setUp)
        return;
    // m_setUp is set first, so prepare and each registration can call setup again without
    // rebuilding.
    m_setUp = true;
    // The oscillators are sized here once only; contacts keep pointers into this vector for the
    // organ's life.
    m_oscillators.resize(kOscillatorCount);
    for (int i = 1; i <= kOscillatorCount; ++i)
    {
        cFarfisaToneOscillator& oscillator = getOscillator(i);
        oscillator.m_index = i;
        oscillator.m_note = i + 35;
        oscillator.m_owner = this;
        reserveResident(oscillator.m_closed, kMaxContactsPerOscillator);
    }
    // The keyboards are built after the oscillators because every contact stores an oscillator's
    // address.
    buildManualKeyboard(m_upper, "Upper");
    buildManualKeyboard(m_lower, "Lower");
    buildPedalKeyboard();
    cLog::getInstance().log(1, "Plugin Component FARFISA: SETUP!!!!!!!!");
}

void cPluginCommonFarfisa::onRegisterCommon(cPluginManualBase* manual)
{
    registerCommon(manual);
    setup();
    cPluginContainer* container = manual->getContainer();
    // The module is posted only once and only when an audio thread exists; otherwise it stays
    // unposted and owned here.
    if (!m_effectPosted && container != nullptr && container->getAudioThread() != nullptr)
    {
        if (m_module == nullptr)
            m_module = static_cast<cDspEffectFarfisa*>(cDspEffectClass::create(cDspEffectClass::kKindFarfisa));
        m_effect = m_module;
        m_effectPosted = true;
        cDspFarfisaVoiceFactory& voices = m_module->getVoices();
        // Oscillator i is bound to voice i - 1 and tuned now, so its first start plays at the
        // current pitch.
        for (int i = 1; i <= kOscillatorCount; ++i)
        {
            cDspFarfisaVoice& voice = voices.get(i - 1);
            voice.m_tune = voiceTune();
            voice.update();
            getOscillator(i).m_voice = &voice;
        }
        container->getAudioThread()->postAddEffect(m_effect);
    }
    // Each registration sends the channel's CC 11 as parameter 1033, so the module's expression
    // starts at the channel's value.
    if (container != nullptr && container->getMidiChannel() != nullptr)
        sendEffectPrm(1033, container->getMidiChannel()->getController(11));
}

void cPluginCommonFarfisa::onUnregisterCommon(cPluginManualBase* manual)
{
    // Every voice leaves the engine before the module (which owns them) is released.
    unregisterCommon(manual);
    // unregisterCommon has already released every key; stop then posts a removal for each voice
    // that still sounds.
    for (cFarfisaToneOscillator& oscillator : m_oscillators)
        if (oscillator.m_sounding)
            oscillator.stop();
    cPluginContainer* container = manual->getContainer();
    if (m_effectPosted && m_effect != nullptr && container != nullptr && container->getAudioThread() != nullptr)
        container->getAudioThread()->postReleaseEffect(m_effect);
    // The voice pointers are cleared so that a later start finds no voice and startVoice returns
    // false.
    for (cFarfisaToneOscillator& oscillator : m_oscillators)
        oscillator.m_voice = nullptr;
    // A module that was never posted stays here, to be posted by a later registration or deleted
    // by the destructor.
    if (!m_effectPosted)
        return;
    m_effect = nullptr;
    m_module = nullptr;
}

bool cPluginCommonFarfisa::startVoice(cFarfisaToneOscillator& oscillator) noexcept
{
    cPluginContainer* container = getContainer();
    cAudioProcessorThread* engine = container != nullptr ? container->getAudioThread() : nullptr;
    cDspFarfisaVoice* voice = oscillator.m_voice;
    if (voice == nullptr || engine == nullptr || m_module == nullptr)
        return false;
    // The voice is reset before posting: fresh tune and coefficients, the engine's mixer, the
    // module's first voice line, and cleared finished and rendered counts.
    voice->m_type = kVoiceJobType;
    voice->m_tune = voiceTune();
    voice->update();
    voice->setMixer(&engine->getMixerBuffer());
    voice->setBusLine(m_module->getVoiceLine(0));
    voice->m_finished = false;
    voice->m_renderedSamples = 0;
    // The voice takes the engine's current polyphony sample count as its phase.
    voice->m_phaseSamples = engine->getPolyphonySampleCount();
    engine->postAddVoice(voice);
    return true;
}

// Nothing is posted while the container or its audio thread is missing.
void cPluginCommonFarfisa::removeVoice(cDspFarfisaVoice& voice) noexcept
{
    cPluginContainer* container = getContainer();
    if (container != nullptr && container->getAudioThread() != nullptr)
        container->getAudioThread()->postRemoveVoice(&voice);
}

void cPluginCommonFarfisa::updateAllOscillators() noexcept
{
    for (cFarfisaToneOscillator& oscillator : m_oscillators)
        oscillator.update();
}

void cPluginCommonFarfisa::setTab(int* tabs, cTransistorKeyboard& keyboard, const int* otherTabs, int tab,
                                  bool on) noexcept
{
    cLog::getInstance().log(1, "TAB %s: %s", kTabNames[tab], on ? "ON" : "OFF");
    // Setting a tab to the state it already has changes nothing and sends no parameter.
    if (tabs[tab] == (on ? 1 : 0))
        return;
    tabs[tab] = on ? 1 : 0;
    // With switch 5 on, the bars keep their steps and only the parameter reaches the module. Tab 9
    // has no bars and is handled the same way.
    if (m_switches[5] == 0 && kTabBars[tab][0] >= 0)
    {
        bool groupOn = false;
        // A group stays on while any tab sharing its bars is on. For example, turning FLUTE 8 off
        // while OBOE 8 is on leaves bars 4-7 at step 8, and no update follows.
        for (int t = 0; t < kTabCount; ++t)
            if (kTabBars[t][0] == kTabBars[tab][0] && tabs[t] != 0)
                groupOn = true;
        bool changed = false;
        for (int b = kTabBars[tab][0]; b <= kTabBars[tab][1]; ++b)
        {
            cTransistorBusBar& bar = keyboard.m_bars[static_cast<size_t>(b)];
            const int step = groupOn ? 8 : 0;
            if (bar.m_step == step)
                continue;
            bar.m_step = step;
            bar.m_level = kTransistorStepLevels[step];
            changed = true;
        }
        // The oscillators are recomputed only when some bar actually changed step.
        if (changed)
            updateAllOscillators();
    }
    // The module gets 1007 + tab as on while either manual has that tab on.
    sendEffectPrm(1007 + tab, tabs[tab] != 0 || otherTabs[tab] != 0 ? 1 : 0);
}

void cPluginCommonFarfisa::setUpperTab(int tab, bool on) noexcept
{
    // Tab changes are ignored until setup has built the keyboards.
    if (tab >= 0 && tab < kTabCount && m_setUp)
        setTab(m_upperTabs, m_upper, m_lowerTabs, tab, on);
}

void cPluginCommonFarfisa::setLowerTab(int tab, bool on) noexcept
{
    if (tab >= 0 && tab < kTabCount && m_setUp)
        setTab(m_lowerTabs, m_lower, m_upperTabs, tab, on);
}

void cPluginCommonFarfisa::setPedalSwitch(int index, bool on) noexcept
{
    if (index < 0 || index > 1 || !m_setUp)
        return;
    cLog::getInstance().log(1, "SWITCH %s: %s", kPedalSwitchNames[index], on ? "ON" : "OFF");
    if (m_pedalSwitches[index] == (on ? 1 : 0))
        return;
    m_pedalSwitches[index] = on ? 1 : 0;
    // Only PEDAL BASS, index 0, drives the pedal bar; PEDAL MODE just reaches the module as
    // parameter 1018.
    if (index == 0)
    {
        cTransistorBusBar& bar = m_pedal.m_bars[0];
        const int step = on ? 8 : 0;
        if (bar.m_step != step)
        {
            bar.m_step = step;
            bar.m_level = kTransistorStepLevels[step];
            updateAllOscillators();
        }
    }
    sendEffectPrm(1017 + index, on ? 1 : 0);
}

void cPluginCommonFarfisa::setSwitch(int index, bool on) noexcept
{
    if (index < 0 || index >= kSwitchCount)
        return;
    cLog::getInstance().log(1, "SWITCH %s: %s", kSwitchNames[index], on ? "ON" : "OFF");
    if (m_switches[index] == (on ? 1 : 0))
        return;
    m_switches[index] = on ? 1 : 0;
    // Switches send parameters 1001 to 1006 and change no bar here; unlike tabs, they are accepted
    // before setup.
    sendEffectPrm(1001 + index, on ? 1 : 0);
}

void cPluginCommonFarfisa::onPrmChange(int manual, int index, int value)
{
    // Output controls such as vibrato, rotary, amplifier and expression floor are handled first;
    // every other index is read as an on/off switch.
    if (outputControl(manual, index, value))
        return;
    // A value above 3 counts as on. For example, index 16 with value 4 turns lower tab 2 on.
    const bool on = value > 3;
    if (index >= 0 && index <= 9)
        setUpperTab(index, on);
    else if (index >= 14 && index <= 22)
        setLowerTab(index - 14, on);
    else if (index == 23 || index == 24)
        setPedalSwitch(index - 23, on);
    else if (index >= 100 && index <= 105)
        setSwitch(index - 100, on);
}

void cPluginCommonFarfisa::onUpdateTuning(int)
{
    updateTuning();
}

void cPluginCommonFarfisa::updateTuning() noexcept
{
    // The tune is computed once and given to every sounding voice.
    const float tune = voiceTune();
    for (cFarfisaToneOscillator& oscillator : m_oscillators)
    {
        // Silent voices take the tune when they next start.
        if (!oscillator.m_sounding || oscillator.m_voice == nullptr)
            continue;
        oscillator.m_voice->m_tune = tune;
        oscillator.m_voice->update();
    }
}
