/*
 * Holds the organ state that the manuals of one tone-wheel instrument share. The manual registered
 * through onRegisterCommon becomes the master, and every voice is started through its container
 * and preset. The organ-type build creates the wheels and keyboards, and one tone-wheel effect
 * module is posted to the master's audio thread to receive parameter ids. Key events close or open
 * contacts whose leakage links join or leave a wheel's active list before the wheel's gains are
 * followed again. Drawbar, volume and leakage changes recompute every wheel, while m_stale makes
 * key events fall back to link-by-link following until that happens. Percussion arming, hum, rotor
 * noise and key clicks are driven from the same events.
 */
#include "organs/tonewheel/cPluginCommonToneWheel.h"

#include <algorithm>
#include <cmath>

#include "bank/model/cXPreset.h"
#include "bank/model/cXZoneIterator.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "core/synth/CMidiChannel.h"
#include "core/synth/cSynthVoice.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectClass.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/frame/cPluginManualBase.h"
#include "organs/tonewheel/cDspEffectToneWheel.h"
#include "organs/tonewheel/cToneWheelType.h"

namespace
{
// Used only in the drawbar log line, indexed by bar number whatever the manual.
constexpr const char* kBarNames[9] = { "UPPER_BAR_16",  "UPPER_BAR_513", "UPPER_BAR_8",
                                       "UPPER_BAR_4",   "UPPER_BAR_223", "UPPER_BAR_2",
                                       "UPPER_BAR_135", "UPPER_BAR_113", "UPPER_BAR_1" };
// Defaults: each manual has only its third bar (index 2) at 8, and the pedal has its first bar at
// 8.
constexpr int kDefaultManualBars[9] = { 0, 0, 8, 0, 0, 0, 0, 0, 0 };
constexpr int kDefaultPedalBars[2] = { 8, 0 };
// Percussion bars 4', 2 2/3' and 1' and their kinds by [switch on][harmonic] per manual.
constexpr int kPercussionBars[3] = { 3, 4, 8 };
// Columns: 0 is percussion off, 1 is on with harmonic 0, 2 is on with harmonic 1. Each entry gives
// the kind for bars 3, 4 and 8. Kind 1 makes a bar the percussion source, and kind 3 feeds no
// line. The upper manual's neutral kind is 0 and the lower's is 2.
constexpr int kUpperKinds[3][3] = { { 0, 0, 0 }, { 1, 0, 3 }, { 0, 1, 3 } };
constexpr int kLowerKinds[3][3] = { { 2, 2, 2 }, { 1, 2, 3 }, { 2, 1, 3 } };
// More manuals than this registering at once would be unusual; reserved so registration does
// not allocate.
constexpr size_t kManualReserve = 16;

int clampInt(int v, int lo, int hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float barGain(int value) noexcept
{
    // Each step below 8 costs 3 dB. Value 8 gives 1, 7 gives 0.708 and 1 gives 10^(−21/20) ≈
    // 0.089, while 0 is silent.
    return value > 0 ? std::pow(10.0f, 3.0f * static_cast<float>(value - 8) / 20.0f) : 0.0f;
}

void info(const char* format, const char* name, int a, int b)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, format, name, a, b);
}
}

cPluginCommonToneWheel::cPluginCommonToneWheel()
{
    cLog::getInstance().log(1, "Allocate cPluginCommonToneWheel");
    m_manuals.reserve(kManualReserve);
}

cPluginCommonToneWheel::~cPluginCommonToneWheel()
{
    cLog::getInstance().log(1, "Delete cPluginCommonToneWheel");
    // Once posted, the module is given back through postReleaseEffect in onUnregisterCommon rather
    // than deleted here.
    if (!m_effectPosted)
        delete m_effect;
}

void cPluginCommonToneWheel::prepare(unsigned sub)
{
    // Building ahead happens only before any setup or master. The module gets the global engine
    // rate here, and registration later resets it to the engine's own rate.
    if (m_setUp || m_master != nullptr)
        return;
    m_organType = static_cast<int>(sub);
    setupOrganType();
    auto* module = static_cast<cDspEffectToneWheel*>(cDspEffectClass::create(cDspEffectClass::kKindToneWheel));
    module->setSampleRate(g_engineSampleRate);
    m_effect = module;
}

cPluginContainer* cPluginCommonToneWheel::getMasterContainer() const noexcept
{
    return m_master != nullptr ? m_master->getContainer() : nullptr;
}

cXPreset* cPluginCommonToneWheel::getMasterPreset() const noexcept
{
    return m_master != nullptr ? m_master->getPreset() : nullptr;
}

void cPluginCommonToneWheel::post(int id, int value) noexcept
{
    cPluginContainer* container = getMasterContainer();
    // Without a module, master container or audio thread, the parameter is dropped.
    if (m_effect == nullptr || container == nullptr || container->getAudioThread() == nullptr)
        return;
    container->getAudioThread()->postSetParameter(m_effect, id, value);
}

// Starts one voice for each zone of the master preset that matches the key, velocity and layer,
// and returns how many started. The loop stops at the first zone the container has no voice for,
// or when the kept list is full.
int cPluginCommonToneWheel::startVoices(int key, int velocity, int layer, int voiceLine, float g0, float g1,
                                        float g2, unsigned flags, std::vector<cToneWheelVoice>* kept) noexcept
{
    cPluginContainer* container = getMasterContainer();
    cXPreset* preset = getMasterPreset();
    if (container == nullptr || preset == nullptr)
        return 0;
    cLog& log = cLog::getInstance();
    cXZoneIterator zones(preset, key, velocity, layer);
    int started = 0;
    for (zones.first(); !zones.isEnd(); zones.next())
    {
        // A kept voice must be releasable later; the list is reserved ahead so keeping never
        // allocates.
        if (kept != nullptr && kept->size() >= kept->capacity())
            break;
        if (log.isEnabled(1))
            log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                    zones.getInstrumentZoneIndex());
        cSynthVoice* voice = container->newVoice();
        if (voice == nullptr)
            break;
        voice->setLayer(layer);
        if (m_effect != nullptr)
            voice->setBusLine(m_effect->getVoiceLine(voiceLine));
        voice->setLineGains(g0, g1, g2);
        if ((flags & kVoiceMasterTune) != 0)
            voice->setMasterTuneOnly(true);
        voice->noteOn(key, velocity, zones);
        if ((flags & kVoiceResetDamper) != 0)
            voice->resetDamper();
        if ((flags & kVoiceOwn) != 0)
            startOwnVoice(*voice);
        if (kept != nullptr)
            kept->push_back({ voice, voice->getSerial() });
        ++started;
    }
    return started;
}

void cPluginCommonToneWheel::releaseVoices(std::vector<cToneWheelVoice>& voices, int key) noexcept
{
    const cPluginContainer* container = getMasterContainer();
    for (const cToneWheelVoice& v : voices)
        if (v.voice->getSerial() == v.id)
            releaseOwnVoice(*v.voice, key, container);
    // The list is cleared even for entries whose voice had already been reused.
    voices.clear();
}

void cPluginCommonToneWheel::onRegisterCommon(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onRegisterCommon: %s, manual:%d", manual->getPath().c_str(), manual->getManualIndex());
    m_master = manual;
    // The variant comes from the preset's plugin sub, or 0 without a preset.
    const int organType = manual->getPreset() != nullptr ? static_cast<int>(manual->getPreset()->getPluginSub()) : 0;
    // A network built ahead for another variant is built again.
    if (m_setUp && organType != m_organType)
        m_setUp = false;
    m_organType = organType;
    setupOrganType();
    cPluginContainer* container = manual->getContainer();
    // The module is posted only once. It is created here if prepare did not run, and its rate is
    // taken from the engine.
    if (!m_effectPosted && container != nullptr && container->getAudioThread() != nullptr)
    {
        cAudioProcessorThread* engine = container->getAudioThread();
        if (m_effect == nullptr)
            m_effect = cDspEffectClass::create(cDspEffectClass::kKindToneWheel);
        if (auto* toneWheel = dynamic_cast<cDspEffectToneWheel*>(m_effect))
            toneWheel->setSampleRate(static_cast<float>(engine->getSampleRate()));
        engine->postAddEffect(m_effect);
        m_effectPosted = true;
    }
    // Every common registration returns the drawbars to their defaults.
    setDefaultDrawbars();
    if (container != nullptr && container->getMidiChannel() != nullptr)
        post(1010, container->getMidiChannel()->getController(11));
}

void cPluginCommonToneWheel::setupOrganType()
{
    if (m_setUp)
        return;
    m_setUp = true;
    m_hum.m_key = 60;
    m_hum.m_owner = this;
    m_rotorNoise.m_owner = this;
    // The variant's builder works on this object. Once m_setUp is set, later calls skip the whole
    // build.
    const cToneWheelType& kind = cToneWheelType::get(m_organType);
    kind.build(*this);
    cLog::getInstance().log(1, "Setup Organ Type: %s", kind.getName());
    // Percussion and click settings go back to their defaults each time the network is built.
    m_percussionSwitch = 0;
    m_percussionVolume = 1;
    m_percussionHarmonic = 0;
    m_percussionArmed = 0;
    m_percussionManual = 0;
    m_clickOnEnable = 1;
    m_clickOnLevel = 64;
    m_clickOffEnable = 1;
    m_clickOffLevel = 64;
    cLog::getInstance().log(1, "Plugin Component Organ Tone Wheel: SETUP!!!!!!!!");
}

void cPluginCommonToneWheel::setDefaultDrawbars() noexcept
{
    bool changed = false;
    for (int m = 0; m < kManualCount; ++m)
    {
        std::vector<cBusBar>& bars = m_keyboards[m].busBars();
        for (size_t b = 0; b < bars.size(); ++b)
        {
            // The pedal keyboard (manual 2) uses the pedal defaults, and any bar past the second
            // takes the second value. Manual bars past the ninth take the ninth.
            const int value = m == 2 ? kDefaultPedalBars[std::min<size_t>(b, 1)] : kDefaultManualBars[std::min<size_t>(b, 8)];
            // Defaults are only 0 or 8, so this gives the same gain barGain would.
            const float gain = value == 8 ? 1.0f : 0.0f;
            changed = changed || bars[b].m_gain != gain;
            bars[b].m_value = value;
            bars[b].m_gain = gain;
        }
    }
    // The wheels are not recomputed here. Any held wheel now sounds with old gains, so key events
    // must go link by link until updateWheelGains runs.
    if (changed)
        markStaleIfHeld();
}

void cPluginCommonToneWheel::markStaleIfHeld() noexcept
{
    for (const cToneWheel& wheel : m_generator.m_wheels)
        if (!wheel.m_activeLinks.empty())
        {
            m_stale = true;
            return;
        }
}

void cPluginCommonToneWheel::onRegisterManual(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onRegisterManual: %s, manual:%d", manual->getPath().c_str(), manual->getManualIndex());
    // Without a channel, volume 100 is assumed, which gives (100/127)² ≈ 0.62.
    int c = 100;
    if (manual->getContainer() != nullptr && manual->getContainer()->getMidiChannel() != nullptr)
        c = manual->getContainer()->getMidiChannel()->getController(7);
    const float v = static_cast<float>(c) / 127.0f;
    bool changed = false;
    for (cBusBar& bar : getKeyboard(manual->getManualIndex()).busBars())
    {
        changed = changed || bar.m_volume != v * v;
        bar.m_volume = v * v;
    }
    // A manual of the same keyboard joining at the same volume leaves every wheel in step.
    if (changed)
        markStaleIfHeld();
    m_manuals.push_back(manual);
}

void cPluginCommonToneWheel::onUnregisterManual(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onUnregisterManual: %s, manual:%d", manual->getPath().c_str(),
                            manual->getManualIndex());
    m_manuals.erase(std::remove(m_manuals.begin(), m_manuals.end(), manual), m_manuals.end());
    // Only a leaving master with other manuals left is handed over. When the last manual leaves,
    // m_master still points at it.
    if (manual == m_master && !m_manuals.empty())
        handOver(m_manuals.front());
}

void cPluginCommonToneWheel::handOver(cPluginManualBase* master) noexcept
{
    // The sounding voices belong to the old master's channel, which may go away with its
    // manual; they are released there while it still exists and started again through the new
    // master, so no voice is left tied to a channel the organ no longer holds.
    const bool sameChannel = m_master != nullptr && master->getContainer() == m_master->getContainer();
    // When both manuals share a container, the sounding voices stay valid and only the pointer
    // moves.
    if (sameChannel)
    {
        m_master = master;
        return;
    }
    for (cToneWheel& wheel : m_generator.m_wheels)
        if (wheel.m_playing)
            wheel.wheelOff();
    // Remembered before stop, because stop empties the list this test reads.
    const bool humVoices = !m_hum.m_voices.empty();
    if (humVoices)
        m_hum.stop();
    // stopFastLoop leaves m_fastLoopOn set, and that is how the check below knows to restart the
    // loop.
    if (m_rotorNoise.m_fastLoopOn)
        m_rotorNoise.stopFastLoop();
    // The master changes before the wheels are recomputed and the noises restarted, so every new
    // voice comes from the new master's container.
    m_master = master;
    updateWheelGains();
    if (humVoices)
        m_hum.start();
    if (m_rotorNoise.m_fastLoopOn)
        m_rotorNoise.startFastLoop();
}

void cPluginCommonToneWheel::onUnregisterCommon(cPluginManualBase* manual)
{
    cLog::getInstance().log(1, "onUnregisterCommon: %s, manual:%d", manual->getPath().c_str(),
                            manual->getManualIndex());
    // The leaving manual acts as master, so the key-offs and releases below go through its
    // channel.
    m_master = manual;
    for (int m = 0; m < kManualCount; ++m)
        onAllKeyOff(m);
    // With every key open, this turns the hum off once no wheel plays.
    evaluateHum();
    // Cleared so that a later fast setting starts the loop afresh.
    m_rotorNoise.m_fastLoopOn = false;
    m_rotorNoise.stopFastLoop();
    cPluginContainer* container = manual->getContainer();
    if (m_effect != nullptr && m_effectPosted)
    {
        if (container != nullptr && container->getAudioThread() != nullptr)
            container->getAudioThread()->postReleaseEffect(m_effect);
        // m_effectPosted stays true, so the destructor does not delete the module and registration
        // does not post another one.
        m_effect = nullptr;
    }
}

void cPluginCommonToneWheel::recompute(cToneWheel& wheel) noexcept
{
    wheel.follow();
}

void cPluginCommonToneWheel::touch(cToneWheel& wheel) noexcept
{
    // A wheel joins the touched list on its first touch only. m_touches counts the touches made
    // during this key event.
    if (wheel.m_touches++ == 0)
        m_touched[m_touchedCount++] = &wheel;
}

void cPluginCommonToneWheel::closeKey(cManualKeyboard&, cContactKey& key) noexcept
{
    if (m_stale)
    {
        closeKeyLinkByLink(key);
        return;
    }
    // Each wheel the key's links reach is followed once, after all of them are in. Links only
    // add to a wheel's sums, so with every wheel in step (sounding exactly while its total is
    // above 0) following link by link would start a silent wheel at its first link and update
    // a sounding one on every further link: the gains written last are these same final sums.
    m_touchedCount = 0;
    for (cContact& contact : key.m_contacts)
    {
        // Contacts already closed are skipped, so their links never enter a wheel's active list
        // twice.
        if (contact.m_closed)
            continue;
        for (cToneWheelLeakage& link : contact.m_links)
        {
            // Cleared so that a later open starts from unmarked links.
            link.m_removal = 0;
            link.m_wheel->m_activeLinks.push_back(&link);
            touch(*link.m_wheel);
        }
        contact.m_closed = true;
    }
    key.m_pressed = true;
    for (size_t i = 0; i < m_touchedCount; ++i)
    {
        cToneWheel& wheel = *m_touched[i];
        // Zeroed before following so the next key event counts from 0.
        wheel.m_touches = 0;
        wheel.follow();
    }
}

void cPluginCommonToneWheel::openKey(cContactKey& key) noexcept
{
    if (m_stale)
    {
        openKeyLinkByLink(key);
        return;
    }
    // The key's links are marked in the order they leave their wheels, then each wheel is
    // settled once. Followed link by link, a sounding wheel takes the sums left after every
    // removal and is released at the first removal that brings its total to 0: its voices fade
    // from the sums of the step before. Those are found again by summing with fewer of the
    // marked links left out, so the voices end as they would have.
    m_touchedCount = 0;
    for (cContact& contact : key.m_contacts)
    {
        if (!contact.m_closed)
            continue;
        for (cToneWheelLeakage& link : contact.m_links)
        {
            touch(*link.m_wheel);
            // A link's mark is its 1-based order among this key's removals from the same wheel.
            // Three links on one wheel are marked 1, 2 and 3.
            link.m_removal = link.m_wheel->m_touches;
        }
        contact.m_closed = false;
    }
    key.m_pressed = false;
    for (size_t i = 0; i < m_touchedCount; ++i)
        settleRemovals(*m_touched[i]);
}

void cPluginCommonToneWheel::settleRemovals(cToneWheel& wheel) noexcept
{
    // This is the number of this key's links that leave the wheel.
    const int removed = wheel.m_touches;
    wheel.m_touches = 0;
    float last[3] = { 0.0f, 0.0f, 0.0f };
    float sums[3] = { 0.0f, 0.0f, 0.0f };
    bool fadeFromEarlier = false;
    // Only an enabled, playing wheel has sums to take. Any other wheel is simply followed once the
    // links are gone.
    const bool summed = wheel.m_enabled && wheel.m_playing;
    if (summed)
    {
        // With every marked link left out, these are the sums the wheel keeps once the key is up.
        wheel.sumLinks(removed, sums);
        if (cToneWheel::totalOf(sums) <= 0.0f)
        {
            // The totals only fall as links leave: the last step still above 0 is the one the
            // voices fade from.
            for (int step = removed - 1; step >= 1 && !fadeFromEarlier; --step)
            {
                wheel.sumLinks(step, last);
                fadeFromEarlier = cToneWheel::totalOf(last) > 0.0f;
            }
        }
    }
    if (fadeFromEarlier)
    {
        for (int t = 0; t < 3; ++t)
            wheel.m_sum[t] = last[t];
        // Writing the earlier sums and updating the volume before following makes the release
        // start from those gains.
        wheel.updateVolume();
    }
    // Each marked link leaves the list once, the others keep their order.
    std::vector<cToneWheelLeakage*>& active = wheel.m_activeLinks;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [](cToneWheelLeakage* link) {
                                    // Each mark is cleared as its link leaves, so no link is still
                                    // marked after the event.
                                    const bool marked = link->m_removal != 0;
                                    link->m_removal = 0;
                                    return marked;
                                }),
                 active.end());
    // The links left are the unmarked ones in the same order: their sums are those just taken.
    if (summed)
        wheel.follow(sums);
    else
        wheel.follow();
}

void cPluginCommonToneWheel::closeKeyLinkByLink(cContactKey& key) noexcept
{
    for (cContact& contact : key.m_contacts)
    {
        if (contact.m_closed)
            continue;
        for (cToneWheelLeakage& link : contact.m_links)
        {
            link.m_wheel->m_activeLinks.push_back(&link);
            // Each link is followed as soon as it joins. This is the step-by-step behaviour the
            // batched path in closeKey reproduces.
            recompute(*link.m_wheel);
        }
        contact.m_closed = true;
    }
    key.m_pressed = true;
}

void cPluginCommonToneWheel::openKeyLinkByLink(cContactKey& key) noexcept
{
    for (cContact& contact : key.m_contacts)
    {
        if (!contact.m_closed)
            continue;
        for (cToneWheelLeakage& link : contact.m_links)
        {
            std::vector<cToneWheelLeakage*>& active = link.m_wheel->m_activeLinks;
            // Only the first occurrence of the link is removed.
            auto found = std::find(active.begin(), active.end(), &link);
            if (found != active.end())
                active.erase(found);
            recompute(*link.m_wheel);
        }
        contact.m_closed = false;
    }
    key.m_pressed = false;
}

bool cPluginCommonToneWheel::anyKeyPressed(int manual) noexcept
{
    for (const cContactKey& key : getKeyboard(manual).m_keys)
        if (key.m_pressed)
            return true;
    return false;
}

void cPluginCommonToneWheel::onKeyOn(int manual, int key, int velocity)
{
    info("onKeyOn[%s]:%d, %d", nameOf(manual), key, velocity);
    cManualKeyboard& keyboard = getKeyboard(manual);
    cContactKey* k = keyboard.findKey(key);
    // A key already down is not closed again. A note outside the keyboard still re-evaluates
    // percussion and hum, and the click returns on its own for such a key.
    if (k != nullptr && !k->m_pressed)
        closeKey(keyboard, *k);
    // Percussion is re-evaluated on every key event of its manual. triggerPercussion posts only on
    // a change, so keys played while another is held do not retrigger it.
    if (manualOf(manual) == m_percussionManual)
        triggerPercussion();
    evaluateHum();
    if (m_clickOnEnable != 0)
        burstNoiseOn(manual, key);
}

void cPluginCommonToneWheel::onKeyOff(int manual, int key, int velocity)
{
    info("onKeyOff[%s]:%d, %d", nameOf(manual), key, velocity);
    cManualKeyboard& keyboard = getKeyboard(manual);
    cContactKey* k = keyboard.findKey(key);
    if (k != nullptr && k->m_pressed)
        openKey(*k);
    if (manualOf(manual) == m_percussionManual)
        triggerPercussion();
    evaluateHum();
    if (m_clickOffEnable != 0)
        burstNoiseOff(manual, key);
    postKeysUp();
}

void cPluginCommonToneWheel::onAllKeyOff(int manual)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "onAllKeyOff[%s]", nameOf(manual));
    for (cContactKey& key : getKeyboard(manual).m_keys)
        if (key.m_pressed)
            openKey(key);
    if (manualOf(manual) == m_percussionManual)
        triggerPercussion();
    evaluateHum();
    postKeysUp();
}

void cPluginCommonToneWheel::postKeysUp() noexcept
{
    for (const cManualKeyboard& keyboard : m_keyboards)
        for (const cContactKey& key : keyboard.m_keys)
            if (key.m_pressed)
                return;
    // Posted only when no key on any keyboard is down.
    post(cDspEffectToneWheel::kKeysUpId, 1);
}

void cPluginCommonToneWheel::onSoundOff(int)
{
    // A key another manual holds still sounds through the module.
    for (int m = 0; m < kManualCount; ++m)
        if (anyKeyPressed(m))
            return;
    post(cDspEffectToneWheel::kSoundOffId, 1);
}

bool cPluginCommonToneWheel::ringsOut() const noexcept
{
    // True only while the module still rings and no key on any keyboard is held.
    if (m_effect == nullptr || !m_effect->isRinging())
        return false;
    for (const cManualKeyboard& keyboard : m_keyboards)
        for (const cContactKey& key : keyboard.m_keys)
            if (key.m_pressed)
                return false;
    return true;
}

void cPluginCommonToneWheel::onControlChange(int manual, int controller, int value)
{
    info("onControlChange[%s]:%d, %d", nameOf(manual), controller, value);
    value = clampInt(value, 0, 127);
    if (controller == 7)
    {
        // Volume is squared: 64 gives 0.504² ≈ 0.254.
        const float v = static_cast<float>(value) / 127.0f;
        bool changed = false;
        for (cBusBar& bar : getKeyboard(manual).busBars())
        {
            if (bar.m_volume != v * v)
            {
                bar.m_volume = v * v;
                changed = true;
            }
        }
        // Unlike a manual joining, a volume change recomputes every wheel at once, and that also
        // clears m_stale.
        if (changed)
            updateWheelGains();
    }
    else if (controller == 11)
        post(1010, value);
}

void cPluginCommonToneWheel::onEffectPrmChange(int manual, int id, int value)
{
    info("onEffectPrmChange[%s]:%d, %d", nameOf(manual), id, value);
}

void cPluginCommonToneWheel::onPrmChange(int manual, int index, int value)
{
    info("onPrmChange[%s]:%d, %d", nameOf(manual), index, value);
    const int b01 = clampInt(value, 0, 1);
    const int b8 = clampInt(value, 0, 8);
    const int b127 = clampInt(value, 0, 127);
    // Indices 0–8 are manual 0's drawbars, 14–22 manual 1's and 23–24 the pedal's. Indices 56–63
    // are forwarded unclamped as ids 1027–1034.
    if (index >= 0 && index <= 8)
    {
        setBusBar(0, index, b8);
        return;
    }
    if (index >= 14 && index <= 22)
    {
        setBusBar(1, index - 14, b8);
        return;
    }
    if (index == 23 || index == 24)
    {
        setBusBar(2, index - 23, b8);
        return;
    }
    if (index >= 56 && index <= 63)
    {
        post(971 + index, value);
        return;
    }
    switch (index)
    {
    case 9:
        m_percussionSwitch = b01;
        applyPercussionBars();
        post(1002, m_percussionSwitch);
        // Turning the switch on while keys are held arms the percussion at once, and turning it
        // off disarms it.
        triggerPercussion();
        break;
    case 10:
        m_percussionVolume = b01;
        post(1003, m_percussionVolume);
        break;
    case 11:
        post(1004, b01);
        break;
    case 12:
        m_percussionHarmonic = b01;
        applyPercussionBars();
        post(1005, m_percussionHarmonic);
        break;
    case 13:
        if (b01 != m_percussionManual)
        {
            // The old manual's bars return to neutral before the new manual takes the percussion
            // kinds. The armed flag is then set directly, without posting 1001.
            resetPercussionBars();
            m_percussionManual = b01;
            applyPercussionBars();
            post(1006, m_percussionManual);
            m_percussionArmed = anyKeyPressed(m_percussionManual) && m_percussionSwitch != 0 ? 1 : 0;
        }
        break;
    case 32:
        post(1007, b01);
        break;
    case 33:
        post(1008, b01);
        break;
    case 34:
        post(1009, clampInt(value, 0, 5));
        break;
    case 35:
        post(1013, b01);
        break;
    case 36:
        m_rotorNoise.m_switch = b01;
        m_rotorNoise.update();
        post(1015, b01);
        break;
    case 37:
        m_rotorNoise.m_speed = b01;
        m_rotorNoise.update();
        post(1016, b01);
        break;
    case 38:
        m_rotorNoise.m_brake = b01;
        m_rotorNoise.update();
        post(1017, b01);
        break;
    case 39:
    case 43:
        // Parameters 39 and 43 share one range, and so do 40 and 44.
        post(index == 39 ? 1018 : 1022, clampInt(value, 20, 100));
        break;
    case 40:
    case 44:
        post(index == 40 ? 1019 : 1023, clampInt(value, 300, 500));
        break;
    case 41:
        post(1020, clampInt(value, 2, 150));
        break;
    case 42:
        post(1021, clampInt(value, 2, 150));
        break;
    case 45:
        post(1024, clampInt(value, 2, 150));
        break;
    case 46:
        post(1025, clampInt(value, 2, 150));
        break;
    case 47:
        post(1014, b127);
        break;
    case 49:
        post(1011, b127);
        break;
    case 50:
        post(1012, b01);
        break;
    case 51:
        setLeakage(b127);
        break;
    case 52:
        // The hum and the rotor noise clamp the raw value themselves.
        m_hum.setLevel(value);
        break;
    case 53:
        // Stored only; the next key click uses it.
        m_clickOnLevel = b127;
        break;
    case 54:
        m_clickOffLevel = b127;
        break;
    case 55:
        m_rotorNoise.setLevel(value);
        break;
    case 64:
        post(1026, b01);
        break;
    default:
        break;
    }
}

void cPluginCommonToneWheel::setBusBar(int manual, int bar, int value) noexcept
{
    std::vector<cBusBar>& bars = getKeyboard(manual).busBars();
    if (bar < 0 || bar >= static_cast<int>(bars.size()))
        return;
    cBusBar& b = bars[static_cast<size_t>(bar)];
    if (value == b.m_value)
        return;
    // The stored value is checked both before and after clamping, so an input that clamps to the
    // present value changes nothing.
    const int stored = clampInt(value, 0, 8);
    if (stored == b.m_value)
        return;
    b.m_value = stored;
    b.m_gain = barGain(stored);
    cLog::getInstance().log(1, "Plugin Component Organ Tone Wheel BusBar: %s %d", kBarNames[bar], stored);
    // A changed bar recomputes every wheel at once.
    updateWheelGains();
}

void cPluginCommonToneWheel::setLeakage(int value) noexcept
{
    value = clampInt(value, 0, 127);
    float db;
    // Value 0 mutes the leakage. Values 1–63 run linearly from −23.6 dB up toward 0 dB (32 gives
    // −12 dB, or a factor of 0.251). Value 64 is 0 dB and 127 is +5.9 dB.
    if (value == 0)
        db = -100.0f;
    else if (value < 64)
        db = -24.0f * static_cast<float>(64 - value) / 64.0f;
    else
        db = 6.0f * static_cast<float>(value - 64) / 64.0f;
    cLog::getInstance().log(1, "dbLekage = %f", static_cast<double>(db));
    // The same dB value skips the recompute of every wheel.
    if (db == m_leakageDb)
        return;
    m_leakageDb = db;
    // Below −99 dB the factor is exactly 0. Leakage links multiply their line volumes by their
    // control's m_value.
    m_leakageControl.m_value = db < -99.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
    updateWheelGains();
}

void cPluginCommonToneWheel::updateWheelGains() noexcept
{
    for (cToneWheel& wheel : m_generator.m_wheels)
        recompute(wheel);
    // With every wheel followed at the current gains, the batched key paths can be used again.
    m_stale = false;
}

void cPluginCommonToneWheel::applyPercussionBars() noexcept
{
    const int column = m_percussionSwitch == 0 ? 0 : (m_percussionHarmonic == 0 ? 1 : 2);
    const int(&kinds)[3][3] = m_percussionManual == 0 ? kUpperKinds : kLowerKinds;
    std::vector<cBusBar>& bars = getKeyboard(m_percussionManual).busBars();
    bool changed = false;
    for (int i = 0; i < 3; ++i)
    {
        const size_t b = static_cast<size_t>(kPercussionBars[i]);
        // Percussion bars beyond the keyboard's bar count are skipped.
        if (b >= bars.size())
            continue;
        if (bars[b].m_kind != kinds[column][i])
        {
            bars[b].m_kind = kinds[column][i];
            changed = true;
        }
    }
    if (changed)
        updateWheelGains();
}

void cPluginCommonToneWheel::resetPercussionBars() noexcept
{
    // The neutral kinds match column 0 of each table: 0 on manual 0 and 2 on any other manual.
    const int neutral = m_percussionManual == 0 ? 0 : 2;
    std::vector<cBusBar>& bars = getKeyboard(m_percussionManual).busBars();
    bool changed = false;
    for (int bar : kPercussionBars)
    {
        const size_t b = static_cast<size_t>(bar);
        if (b < bars.size() && bars[b].m_kind != neutral)
        {
            bars[b].m_kind = neutral;
            changed = true;
        }
    }
    if (changed)
        updateWheelGains();
}

void cPluginCommonToneWheel::triggerPercussion() noexcept
{
    // m_percussionArmed records what was last posted as 1001. It goes to 1 at the first held key
    // with the switch on and back to 0 once no key is held or the switch is off.
    if (anyKeyPressed(m_percussionManual) && m_percussionSwitch != 0)
    {
        if (m_percussionArmed == 0)
        {
            post(1001, 1);
            m_percussionArmed = 1;
        }
    }
    else if (m_percussionArmed != 0)
    {
        post(1001, 0);
        m_percussionArmed = 0;
    }
}

void cPluginCommonToneWheel::evaluateHum() noexcept
{
    // m_on follows whether any wheel plays, and is set even at level 0. setLevel checks m_on, so a
    // later non-zero level starts the hum.
    if (m_generator.anyPlaying())
    {
        if (!m_hum.m_on)
        {
            m_hum.m_on = true;
            if (m_hum.m_level > 0)
                m_hum.start();
        }
    }
    else if (m_hum.m_on)
    {
        m_hum.m_on = false;
        if (!m_hum.m_voices.empty())
            m_hum.stop();
    }
}

void cPluginCommonToneWheel::clickGains(int manual, float f, float kind1Factor, float& g0, float& g1,
                                        float& g2) noexcept
{
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (const cBusBar& bar : getKeyboard(manual).busBars())
    {
        if (bar.m_kind == 0)
            s0 += bar.m_gain * bar.m_volume;
        else if (bar.m_kind == 1)
        {
            s0 += 1.38f * bar.m_gain * bar.m_volume;
            s1 += bar.m_volume;
        }
        else if (bar.m_kind == 2)
            s2 += bar.m_gain * bar.m_volume;
    }
    g0 = f * s0;
    g1 = kind1Factor * f * s1;
    g2 = f * s2;
}

namespace
{
// The master manual's engine draws the click levels, keys and velocities: the same MIDI gives
// the same clicks.
uint32_t nextRandom(cPluginContainer* container) noexcept
{
    cAudioProcessorThread* engine = container != nullptr ? container->getAudioThread() : nullptr;
    // Without an engine the draw is 0, which gives the lowest click level and the first key.
    return engine != nullptr ? static_cast<uint32_t>(engine->getRandom().next()) : 0u;
}
}

void cPluginCommonToneWheel::burstNoiseOn(int manual, int key) noexcept
{
    if (getMasterPreset() == nullptr || getKeyboard(manual).findKey(key) == nullptr)
        return;
    const uint32_t r = nextRandom(getMasterContainer());
    const float level = static_cast<float>(m_clickOnLevel) / 127.0f;
    // x spans 47/127 ≈ 0.37 to 126/127 ≈ 0.99.
    const float x = static_cast<float>(r % 80u + 47u) / 127.0f;
    // Key-on clicks cube the level where key-off clicks square it. Level 64 with the top x gives
    // 0.128 × 0.984 ≈ 0.126.
    const float f = level * level * level * x * x;
    float g0;
    float g1;
    float g2;
    clickGains(manual, f, 1.7f, g0, g1, g2);
    // With every bar silent or of a non-feeding kind, no click is started.
    if (g0 == 0.0f && g1 == 0.0f && g2 == 0.0f)
        return;
    // The key-on click plays one of keys 54 to 65.
    const int clickKey = static_cast<int>(nextRandom(getMasterContainer()) % 12u) + 54;
    if (startVoices(clickKey, 127, kClickOnLayer, 0, g0, g1, g2, kVoiceResetDamper, nullptr) > 0)
        cLog::getInstance().log(1, "Plugin Component Organ Burst Noise On");
}

void cPluginCommonToneWheel::burstNoiseOff(int manual, int key) noexcept
{
    if (getMasterPreset() == nullptr || getKeyboard(manual).findKey(key) == nullptr)
        return;
    // Draw order is velocity, then level, then key. Changing this order changes which clicks the
    // same MIDI gives.
    const uint32_t v = nextRandom(getMasterContainer());
    const uint32_t r = nextRandom(getMasterContainer());
    const float level = static_cast<float>(m_clickOffLevel) / 127.0f;
    const float x = static_cast<float>(r % 80u + 47u) / 127.0f;
    const float f = level * level * x * x;
    float g0;
    float g1;
    float g2;
    clickGains(manual, f, 1.0f, g0, g1, g2);
    if (g0 == 0.0f && g1 == 0.0f && g2 == 0.0f)
        return;
    // The key-off click uses keys 57 to 62 with a velocity of 0 to 126.
    const int clickKey = static_cast<int>(nextRandom(getMasterContainer()) % 6u) + 57;
    if (startVoices(clickKey, static_cast<int>(v % 127u), kClickOffLayer, 0, g0, g1, g2, kVoiceResetDamper,
                    nullptr) > 0)
        cLog::getInstance().log(1, "Plugin Component Organ Burst Noise Off");
}
