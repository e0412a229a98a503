#pragma once

#include <vector>

#include "organs/frame/cPluginCommonBase.h"
#include "organs/transistor/cTransistorKeyboard.h"
#include "organs/transistor/cVoxToneOscillator.h"

class cDspEffect;
class cPluginContainer;
class cPluginManualBase;
class cSynthVoice;
class cXPreset;

// The first transistor organ shared by its manuals: 96 oscillators sounding as bank voices
// (zone layer 23), three keyboards of contacts on drawbar bus bars (seven per manual, two on
// the pedal), and its module with per-manual tone bars, vibrato, expression and cabinet.
class cPluginCommonVox : public cPluginCommonBase
{
public:
    static constexpr int kOscillatorCount = 96;
    static constexpr int kVoiceLayer = 23;

    cPluginCommonVox();
    ~cPluginCommonVox() override;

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

    void setup();
    void updateAllOscillators() noexcept;
    void setBusBar(int manual, int bar, int step) noexcept;
    void setToneBar(int manual, int tone, int value) noexcept;
    void sendEffectPrm(int id, int value) noexcept;
    // A voice from the current manual's channel on layer 23, routed into the module.
    cSynthVoice* allocateVoice() noexcept;

    cTransistorKeyboard& getKeyboard(int manual) noexcept;
    cVoxToneOscillator& getOscillator(int index) noexcept { return m_oscillators[static_cast<size_t>(index - 1)]; }
    cXPreset* getPreset() const noexcept;
    cDspEffect* getEffect() const noexcept { return m_effect; }

private:
    void buildKeyboard(cTransistorKeyboard& keyboard, const char* name, int group);
    void buildPedalKeyboard();

    cPluginManualBase* m_current = nullptr;
    std::vector<cPluginManualBase*> m_manuals;
    cDspEffect* m_effect = nullptr;
    std::vector<cVoxToneOscillator> m_oscillators;
    cTransistorKeyboard m_upper;
    cTransistorKeyboard m_lower;
    cTransistorKeyboard m_pedal;
    bool m_setUp = false;
};
