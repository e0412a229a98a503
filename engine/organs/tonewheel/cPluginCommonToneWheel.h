#pragma once

#include <cstdint>
#include <vector>

#include "organs/frame/cPluginCommonBase.h"
#include "organs/tonewheel/cContact.h"
#include "organs/tonewheel/cHumNoise.h"
#include "organs/tonewheel/cLeslieNoise.h"
#include "organs/tonewheel/cManualKeyboard.h"
#include "organs/tonewheel/cToneWheel.h"

class cDspEffect;
class cPluginContainer;
class cPluginManualBase;
class cXPreset;

// The tone-wheel organ shared by its manuals: 91 wheels with leakage, contacts and bus bars,
// drawbars, percussion routing, key click, hum and rotor noise. Every wheel whose line sums are
// not all zero sounds as bank voices (zone layer 23) routed into the organ's effect module,
// which it creates and drives with parameter messages.
class cPluginCommonToneWheel : public cPluginCommonBase
{
public:
    static constexpr int kManualCount = 3;
    static constexpr int kWheelLayer = 23;
    static constexpr int kHumLayer = 26;
    static constexpr int kClickOnLayer = 27;
    static constexpr int kClickOffLayer = 28;
    static constexpr int kRotorLayer = 29;

    // Voice starting options.
    enum VoiceFlags : unsigned
    {
        kVoiceNone = 0,
        kVoiceMasterTune = 1,
        kVoiceResetDamper = 2,
        // The organ's own voice, not a note's (startOwnVoice).
        kVoiceOwn = 4,
    };

    cPluginCommonToneWheel();
    ~cPluginCommonToneWheel() override;

    // Builds the wheel network of the variant and the effect module ahead.
    void prepare(unsigned sub) override;
    void onRegisterCommon(cPluginManualBase* manual) override;
    void onUnregisterCommon(cPluginManualBase* manual) override;
    void onRegisterManual(cPluginManualBase* manual) override;
    void onUnregisterManual(cPluginManualBase* manual) override;
    void onKeyOn(int manual, int key, int velocity) override;
    void onKeyOff(int manual, int key, int velocity) override;
    void onControlChange(int manual, int controller, int value) override;
    void onEffectPrmChange(int manual, int id, int value) override;
    void onPrmChange(int manual, int index, int value) override;
    void onAllKeyOff(int manual) override;
    void onSoundOff(int manual) override;
    bool ringsOut() const noexcept override;

    void setupOrganType();
    void setDefaultDrawbars() noexcept;
    void setBusBar(int manual, int bar, int value) noexcept;
    void setLeakage(int value) noexcept;
    void updateWheelGains() noexcept;
    void applyPercussionBars() noexcept;
    void resetPercussionBars() noexcept;
    void triggerPercussion() noexcept;
    void burstNoiseOn(int manual, int key) noexcept;
    void burstNoiseOff(int manual, int key) noexcept;
    void evaluateHum() noexcept;

    // Starts a voice per zone of the master preset matching (key, velocity, layer), routed to
    // the module's voice line, with the three line gains; kept ones go to `kept` as far as its
    // reserved capacity allows. Returns how many started.
    int startVoices(int key, int velocity, int layer, int voiceLine, float g0, float g1, float g2, unsigned flags,
                    std::vector<cToneWheelVoice>* kept) noexcept;
    // Lets go of the kept voices still theirs (releaseOwnVoice) and forgets them all.
    void releaseVoices(std::vector<cToneWheelVoice>& voices, int key) noexcept;
    // Sends the parameter to the effect module, when there is one.
    void post(int id, int value) noexcept;
    // Tells the module when no manual holds a key any more.
    void postKeysUp() noexcept;

    // Manual index 1 the lower, 2 the pedal, anything else the upper manual.
    static int manualOf(int manual) noexcept { return manual == 1 || manual == 2 ? manual : 0; }
    cManualKeyboard& getKeyboard(int manual) noexcept { return m_keyboards[manualOf(manual)]; }
    cToneGenerator& getGenerator() noexcept { return m_generator; }
    cLeakageControl& getMainControl() noexcept { return m_mainControl; }
    cLeakageControl& getLeakageControl() noexcept { return m_leakageControl; }
    cPluginManualBase* getMaster() const noexcept { return m_master; }
    cPluginContainer* getMasterContainer() const noexcept;
    cXPreset* getMasterPreset() const noexcept;
    cDspEffect* getEffect() const noexcept { return m_effect; }
    int getOrganType() const noexcept { return m_organType; }
    float getLeakageDb() const noexcept { return m_leakageDb; }
    int getPercussionManual() const noexcept { return m_percussionManual; }
    int isArmed() const noexcept { return m_percussionArmed; }
    const cHumNoise& getHum() const noexcept { return m_hum; }
    const cLeslieNoise& getRotorNoise() const noexcept { return m_rotorNoise; }
    size_t getManualCount() const noexcept { return m_manuals.size(); }

private:
    void closeKey(cManualKeyboard& keyboard, cContactKey& key) noexcept;
    void openKey(cContactKey& key) noexcept;
    // Following every wheel after each link, for wheels that may be out of step with their
    // links (bar levels changed while keys were held, without recomputation).
    void closeKeyLinkByLink(cContactKey& key) noexcept;
    void openKeyLinkByLink(cContactKey& key) noexcept;
    // Lists the wheel among those the key operation under way touched, the first time.
    void touch(cToneWheel& wheel) noexcept;
    // Takes the wheel's marked links out and ends it as link-by-link removal would have.
    void settleRemovals(cToneWheel& wheel) noexcept;
    // Bar levels changed without recomputation: wheels holding links may be out of step.
    void markStaleIfHeld() noexcept;
    void recompute(cToneWheel& wheel) noexcept;
    // Makes another manual the master, moving the sounding voices to its channel.
    void handOver(cPluginManualBase* master) noexcept;
    bool anyKeyPressed(int manual) noexcept;
    // Sum of a manual's registration over its bars for the click gains.
    void clickGains(int manual, float f, float kind1Factor, float& g0, float& g1, float& g2) noexcept;
    const char* nameOf(int manual) noexcept { return getKeyboard(manual).m_name.c_str(); }

    cPluginManualBase* m_master = nullptr;
    std::vector<cPluginManualBase*> m_manuals;
    cDspEffect* m_effect = nullptr;
    cToneGenerator m_generator;
    cLeakageControl m_mainControl;
    cLeakageControl m_leakageControl;
    cManualKeyboard m_keyboards[kManualCount];
    // The wheels a key operation touched, in the order it first touched them.
    cToneWheel* m_touched[cToneGenerator::kWheelCount] = {};
    size_t m_touchedCount = 0;
    // Some wheel may be out of step with its links until the next whole recomputation.
    bool m_stale = false;
    cHumNoise m_hum;
    cLeslieNoise m_rotorNoise;
    int m_percussionSwitch = 0;
    int m_percussionVolume = 1;
    int m_percussionHarmonic = 0;
    int m_percussionArmed = 0;
    int m_percussionManual = 0;
    int m_clickOnEnable = 1;
    int m_clickOnLevel = 64;
    int m_clickOffEnable = 1;
    int m_clickOffLevel = 64;
    float m_leakageDb = 0.0f;
    int m_organType = 0;
    bool m_setUp = false;
    // The module was handed to the engine, which deletes it; one built ahead and never handed
    // over is deleted here.
    bool m_effectPosted = false;
};
