#pragma once

#include <vector>

#include "organs/transistor/cPluginCommonTransistor.h"
#include "organs/transistor/cFarfisaToneOscillator.h"

class cDspEffectFarfisa;
class cDspFarfisaVoice;
class cPluginContainer;
class cPluginManualBase;

// The second transistor organ shared by its manuals: 73 synthesized oscillators, three
// keyboards of contacts on tab-switched bus bars (16', 8', 4', 2 2/3' and pedal), booster
// switches and the pedal-bass switch, and its module with the tab filters.
class cPluginCommonFarfisa : public cPluginCommonTransistor
{
public:
    static constexpr int kOscillatorCount = 73;
    static constexpr int kTabCount = 10;
    static constexpr int kSwitchCount = 6;
    static constexpr int kVoiceJobType = 23;

    cPluginCommonFarfisa();
    ~cPluginCommonFarfisa() override;

    void onRegisterCommon(cPluginManualBase* manual) override;
    void onUnregisterCommon(cPluginManualBase* manual) override;
    void onPrmChange(int manual, int index, int value) override;
    void onUpdateTuning(int manual) override;

    // Builds the oscillators, keyboards and effect module ahead.
    void prepare(unsigned sub) override;
    void setup();
    void updateAllOscillators() noexcept override;
    void setUpperTab(int tab, bool on) noexcept;
    void setLowerTab(int tab, bool on) noexcept;
    void setPedalSwitch(int index, bool on) noexcept;
    void setSwitch(int index, bool on) noexcept;
    void updateTuning() noexcept;
    // Configures and posts the oscillator's voice; false when the organ has no module to play in.
    bool startVoice(cFarfisaToneOscillator& oscillator) noexcept;
    void removeVoice(cDspFarfisaVoice& voice) noexcept;

    // 1 the lower keyboard, 2 the pedal, anything else the upper.
    cFarfisaToneOscillator& getOscillator(int index) noexcept { return m_oscillators[static_cast<size_t>(index - 1)]; }
    cDspEffectFarfisa* getEffect() const noexcept { return m_module; }

private:
    void buildManualKeyboard(cTransistorKeyboard& keyboard, const char* name);
    void buildPedalKeyboard();
    void setTab(int* tabs, cTransistorKeyboard& keyboard, const int* otherTabs, int tab, bool on) noexcept;
    // The engine's master tune and the channel's pitch bend, in semitones.
    float voiceTune() const noexcept;

    cDspEffectFarfisa* m_module = nullptr;
    std::vector<cFarfisaToneOscillator> m_oscillators;
    int m_upperTabs[kTabCount] = {};
    int m_switches[kSwitchCount] = {};
    int m_pedalSwitches[2] = {};
    int m_lowerTabs[kTabCount] = {};
    bool m_setUp = false;
    // The module was handed to the engine, which deletes it; one built ahead and never handed
    // over is deleted here.
    bool m_effectPosted = false;
};
