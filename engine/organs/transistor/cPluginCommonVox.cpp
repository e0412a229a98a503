/*
 * Builds and runs the first transistor organ that its manuals share. Setup makes the 96
 * oscillators once, then wires every key of the upper, lower and pedal keyboards to oscillators
 * through contacts, each with a fixed level and a bus bar. A parameter change goes first to the
 * shared output chain; otherwise it sets a bus bar step, which re-levels every oscillator, or a
 * tone bar, which goes to the effect module. The first registration whose container has an audio
 * thread posts the module, and the engine owns it from then on; unregistering stops every sounding
 * oscillator and posts the module's release. Oscillators ask back for voices through allocateVoice
 * and releaseVoice.
 */
#include "organs/transistor/cPluginCommonVox.h"

#include <algorithm>
#include <cmath>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/runtime/cResidentReserve.h"
#include "core/synth/CMidiChannel.h"
#include "core/synth/cSynthVoice.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectClass.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/frame/cPluginManualBase.h"

namespace
{
// Both kinds of keyboard start at kFirstKey, so manual keys cover notes 21..108 and pedal keys
// cover notes 21..72.
constexpr int kManualKeys = 88;
constexpr int kPedalKeys = 52;
constexpr int kFirstKey = 21;
constexpr int kContactCount = 13;
// The room setup gives each oscillator's closed-contact list before any key is played.
constexpr int kMaxContactsPerOscillator = 128;
// Interval and bus bar of each of a manual key's 13 contacts.
constexpr int kManualContacts[kContactCount][2] = {
    { -12, 0 }, { 0, 1 },  { 12, 2 }, { 24, 3 }, { 7, 4 },  { 28, 4 },  { 19, 5 },
    { 24, 5 },  { 36, 5 }, { 19, 6 }, { 24, 6 }, { 28, 6 }, { 36, 6 },
};
// These names are used only by the log, indexed by bar number and by tone bar (0 or 1).
const char* const kBarNames[7] = { "BAR_16", "BAR_8", "BAR_4", "BAR_2", "BAR_II", "BAR_III", "BAR_IV" };
const char* const kToneNames[2] = { "S", "M" };
// Pedal contact levels in dB, per note 21..72: 16' and 8'.
constexpr float kPedalDb[kPedalKeys][2] = {
    { -40.0f, -34.0f }, { -40.4f, -34.4f }, { -39.7f, -34.4f }, { -36.2f, -30.2f },
    { -36.0f, -30.0f }, { -35.0f, -29.0f }, { -36.0f, -30.0f }, { -35.5f, -29.5f },
    { -35.4f, -29.4f }, { -35.4f, -29.4f }, { -36.4f, -30.4f }, { -34.9f, -28.9f },
    { -35.0f, -29.0f }, { -35.4f, -29.4f }, { -35.4f, -29.0f }, { -28.2f, -27.2f },
    { -28.0f, -27.2f }, { -27.0f, -27.4f }, { -28.0f, -27.4f }, { -27.5f, -26.4f },
    { -27.4f, -27.3f }, { -27.4f, -27.7f }, { -28.4f, -27.1f }, { -26.9f, -26.1f },
    { -27.0f, -26.9f }, { -27.4f, -27.3f }, { -27.5f, -26.8f }, { -26.9f, -26.5f },
    { -28.1f, -26.5f }, { -28.2f, -27.4f }, { -28.2f, -27.0f }, { -26.8f, -26.3f },
    { -27.6f, -27.2f }, { -27.2f, -26.7f }, { -28.4f, -27.3f }, { -27.1f, -26.0f },
    { -26.6f, -25.5f }, { -27.6f, -26.5f }, { -27.4f, -25.9f }, { -27.2f, -26.9f },
    { -27.2f, -25.8f }, { -27.4f, -27.4f }, { -27.4f, -27.0f }, { -26.4f, -26.2f },
    { -27.3f, -26.7f }, { -27.7f, -26.5f }, { -27.1f, -26.2f }, { -26.1f, -26.5f },
    { -26.9f, -25.8f }, { -27.3f, -25.4f }, { -26.8f, -26.2f }, { -26.5f, -25.7f },
};

int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}

// The oscillator of a key's contact, folded into the keyboard's range; counts the folds.
int oscillatorFor(int note, int interval, int foldLimit, int& downFolds, int& upFolds) noexcept
{
    // Oscillators are numbered downward from pitch 120, so index n sounds 120 - n. An index past
    // foldLimit (a pitch below the keyboard's range) is moved an octave up at a time and counted
    // in downFolds, and one below 1 is moved down and counted in upFolds. Example: note 21 with
    // interval -12 gives 111, then 99, 87 and 75 under limit 84, so downFolds is 3. Note 108 with
    // interval 36 gives -24, then -12, 0 and 12, so upFolds is 3.
    int n = 120 - (note + interval);
    downFolds = 0;
    upFolds = 0;
    while (n > foldLimit)
    {
        n -= 12;
        ++downFolds;
    }
    while (n < 1)
    {
        n += 12;
        ++upFolds;
    }
    return n;
}

// A manual contact's level: about -26.5 dB, 5.5 dB softer for each octave it reaches down by
// folding and 2.8 dB for each octave up; the mixture contacts 5 and 11 of the top keys are
// all but open.
float manualContactDb(int note, int contact, int downFolds, int upFolds) noexcept
{
    // Contacts 5 and 11 are the +28 contacts on bars 4 and 6. For keys 93..96 and 105 upward they
    // get -93.4 dB, which linear turns into about 0.00014.
    if ((contact == 5 || contact == 11) && ((note >= 93 && note <= 96) || note >= 105))
        return -93.4f;
    // Example: three down folds give -26.5 - 16.5 = -43 dB.
    return -26.5f - 5.5f * static_cast<float>(downFolds) - 2.8f * static_cast<float>(upFolds);
}

float linear(float db) noexcept
{
    // The +16.5 dB offset makes -16.5 dB unity gain. Example: -26.5 dB gives 10^(-0.5), about
    // 0.316.
    return std::pow(10.0f, (16.5f + db) / 20.0f);
}
}

// The ids fill OutputIds in its field order: vibratoOn 1010, vibratoType 1011, firstCabinet 1012,
// level 1009, expression 1007, floor 1008, firstAmp 1024, rotaryKind 1023.
cPluginCommonVox::cPluginCommonVox() : cPluginCommonTransistor({ 1010, 1011, 1012, 1009, 1007, 1008, 1024, 1023 })
{
    cLog::getInstance().log(1, "Allocate cPluginCommonVox");
}

cPluginCommonVox::~cPluginCommonVox()
{
    cLog::getInstance().log(1, "Delete cPluginCommonVox");
    // A posted module belongs to the engine. Only a module built ahead and never posted is deleted
    // here.
    if (!m_effectPosted)
        delete m_effect;
}

void cPluginCommonVox::prepare(unsigned)
{
    // Does nothing while a manual is current; otherwise it builds the oscillators, keyboards and
    // module ahead, so registration finds them made.
    if (m_current != nullptr)
        return;
    setup();
    if (m_effect == nullptr)
        m_effect = cDspEffectClass::create(cDspEffectClass::kKindVox);
}

cXPreset* cPluginCommonVox::getPreset() const noexcept
{
    return m_current != nullptr ? m_current->getPreset() : nullptr;
}

cSynthVoice* cPluginCommonVox::allocateVoice() noexcept
{
    // A missing current manual, a missing container or no free voice gives null, and the
    // oscillator then stops taking voices.
    cPluginContainer* container = m_current != nullptr ? m_current->getContainer() : nullptr;
    cSynthVoice* voice = container != nullptr ? container->newVoice() : nullptr;
    if (voice == nullptr)
        return nullptr;
    startOwnVoice(*voice);
    voice->setLayer(kVoiceLayer);
    // Each voice feeds the module's first voice line, so the tone bars, vibrato and cabinet sent
    // as module parameters act on it.
    if (m_effect != nullptr)
        voice->setBusLine(m_effect->getVoiceLine(0));
    return voice;
}

void cPluginCommonVox::releaseVoice(cSynthVoice& voice, int key) const noexcept
{
    releaseOwnVoice(voice, key, m_current != nullptr ? m_current->getContainer() : nullptr);
}

void cPluginCommonVox::buildKeyboard(cTransistorKeyboard& keyboard, const char* name, int group)
{
    keyboard.m_name = name;
    keyboard.m_firstKey = kFirstKey;
    // The bars are sized before any contact takes their address and are never resized afterwards,
    // so the contacts' bus bar pointers stay valid.
    keyboard.m_bars.resize(7);
    for (int b = 0; b < 7; ++b)
    {
        keyboard.m_bars[static_cast<size_t>(b)].m_index = b;
        keyboard.m_bars[static_cast<size_t>(b)].m_group = group;
    }
    keyboard.m_keys.resize(kManualKeys);
    for (int k = 0; k < kManualKeys; ++k)
    {
        const int note = kFirstKey + k;
        for (int c = 0; c < kContactCount; ++c)
        {
            int down = 0;
            int up = 0;
            cTransistorContact contact;
            // Manual contacts fold with limit 84, so they use oscillators 1..84, which are pitches
            // 119 down to 36.
            contact.m_oscillator = &getOscillator(oscillatorFor(note, kManualContacts[c][0], 84, down, up));
            contact.m_busBar = &keyboard.m_bars[static_cast<size_t>(kManualContacts[c][1])];
            // This level depends on the folds only; the bar's step level and volume multiply in
            // later through cTransistorContact::getLevel.
            contact.m_level = linear(manualContactDb(note, c, down, up));
            keyboard.m_keys[static_cast<size_t>(k)].m_contacts.push_back(contact);
        }
    }
}

void cPluginCommonVox::buildPedalKeyboard()
{
    m_pedal.m_name = "Pedal";
    m_pedal.m_firstKey = kFirstKey;
    m_pedal.m_bars.resize(2);
    for (int b = 0; b < 2; ++b)
    {
        m_pedal.m_bars[static_cast<size_t>(b)].m_index = b;
        // Every pedal bar is in group 2, so pedal contacts add to each oscillator's third line
        // gain.
        m_pedal.m_bars[static_cast<size_t>(b)].m_group = 2;
    }
    m_pedal.m_keys.resize(kPedalKeys);
    for (int k = 0; k < kPedalKeys; ++k)
    {
        const int note = kFirstKey + k;
        for (int c = 0; c < 2; ++c)
        {
            int down = 0;
            int up = 0;
            cTransistorContact contact;
            // Contact 0 sounds an octave below the key and contact 1 at the key's pitch. Limit 96
            // lets the pedal reach oscillator 96, which is pitch 24.
            contact.m_oscillator = &getOscillator(oscillatorFor(note, c == 0 ? -12 : 0, 96, down, up));
            contact.m_busBar = &m_pedal.m_bars[static_cast<size_t>(c)];
            // Pedal levels come from the per-note table, not from folding.
            contact.m_level = linear(kPedalDb[k][c]);
            m_pedal.m_keys[static_cast<size_t>(k)].m_contacts.push_back(contact);
        }
    }
}

void cPluginCommonVox::setup()
{
    // Runs only once, because the keyboards keep pointers into m_oscillators; the vector must be
    // sized before buildKeyboard and never resized again.
    if (m_setUp)
        return;
    m_setUp = true;
    m_oscillators.resize(kOscillatorCount);
    for (int i = 1; i <= kOscillatorCount; ++i)
    {
        cVoxToneOscillator& oscillator = getOscillator(i);
        oscillator.m_index = i;
        oscillator.m_note = 120 - i;
        oscillator.m_owner = this;
        reserveResident(oscillator.m_closed, kMaxContactsPerOscillator);
    }
    buildKeyboard(m_upper, "Upper", 0);
    buildKeyboard(m_lower, "Lower", 1);
    buildPedalKeyboard();
    cLog::getInstance().log(1, "Plugin Component VOX: SETUP!!!!!!!!");
}

void cPluginCommonVox::onRegisterCommon(cPluginManualBase* manual)
{
    registerCommon(manual);
    setup();
    cPluginContainer* container = manual->getContainer();
    // The module is posted at most once per object; a manual that registers later reuses the
    // module already posted.
    if (!m_effectPosted && container != nullptr && container->getAudioThread() != nullptr)
    {
        if (m_effect == nullptr)
            m_effect = cDspEffectClass::create(cDspEffectClass::kKindVox);
        container->getAudioThread()->postAddEffect(m_effect);
        m_effectPosted = true;
    }
    if (container != nullptr && container->getMidiChannel() != nullptr)
        sendEffectPrm(1007, container->getMidiChannel()->getController(11));
}

void cPluginCommonVox::onUnregisterCommon(cPluginManualBase* manual)
{
    // The organ goes away: nothing it started may keep sounding.
    unregisterCommon(manual);
    for (cVoxToneOscillator& oscillator : m_oscillators)
        if (oscillator.m_sounding)
            oscillator.stop();
    cPluginContainer* container = manual->getContainer();
    // A module that was never posted stays in m_effect, and the destructor deletes it.
    if (!m_effectPosted)
        return;
    if (m_effect != nullptr && container != nullptr && container->getAudioThread() != nullptr)
        container->getAudioThread()->postReleaseEffect(m_effect);
    // Cleared even when no audio thread took the release, so the destructor never deletes a posted
    // module.
    m_effect = nullptr;
}

void cPluginCommonVox::updateAllOscillators() noexcept
{
    for (cVoxToneOscillator& oscillator : m_oscillators)
        oscillator.update();
}

void cPluginCommonVox::setBusBar(int manual, int bar, int step) noexcept
{
    cTransistorKeyboard& keyboard = getKeyboard(manual);
    // A bar index beyond this keyboard's bars is ignored; the pedal has only bars 0 and 1.
    if (bar < 0 || bar >= static_cast<int>(keyboard.m_bars.size()))
        return;
    cTransistorBusBar& b = keyboard.m_bars[static_cast<size_t>(bar)];
    // An unchanged step returns here, so the 96 oscillators are not re-levelled.
    if (b.m_step == step)
        return;
    b.m_step = step;
    // The step indexes the nine-entry gain table; onPrmChange clamps it to 0..8 before calling.
    b.m_level = kTransistorStepLevels[step];
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Plugin Component VOX BusBar: %s %d (%s)", kBarNames[bar], step, keyboard.m_name.c_str());
    updateAllOscillators();
}

void cPluginCommonVox::setToneBar(int manual, int tone, int value) noexcept
{
    // Manual 1 (lower) and manual 2 (pedal) keep their number; any other manual becomes 0 (upper).
    const int keyboard = manual == 1 || manual == 2 ? manual : 0;
    // The ids run upper S 1001 and M 1002, lower 1003 and 1004, pedal 1005 and 1006.
    sendEffectPrm(1001 + 2 * keyboard + tone, value);
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Plugin Component VOX Tone BusBar: %s %d (%s)", kToneNames[tone], value,
                getKeyboard(manual).m_name.c_str());
}

void cPluginCommonVox::onPrmChange(int manual, int index, int value)
{
    if (outputControl(manual, index, value))
        return;
    // Example: 12 clamps to 8, and -3 clamps to 0.
    const int c8 = clampTo(value, 0, 8);
    // Index map: 0..6 are the upper bars and 7..8 the upper tone bars, 14..20 the lower bars and
    // 21..22 the lower tone bars, 23..24 the pedal bars and 30..31 the pedal tone bars. Any other
    // index is dropped.
    if (index >= 0 && index <= 6)
        setBusBar(0, index, c8);
    else if (index == 7 || index == 8)
        setToneBar(0, index - 7, c8);
    else if (index >= 14 && index <= 20)
        setBusBar(1, index - 14, c8);
    else if (index == 21 || index == 22)
        setToneBar(1, index - 21, c8);
    else if (index == 23 || index == 24)
        setBusBar(2, index - 23, c8);
    else if (index == 30 || index == 31)
        setToneBar(2, index - 30, c8);
}
