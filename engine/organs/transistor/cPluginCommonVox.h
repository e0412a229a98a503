#pragma once

#include <vector>

#include "organs/transistor/cPluginCommonTransistor.h"
#include "organs/transistor/cVoxToneOscillator.h"

class cDspEffect;
class cPluginContainer;
class cPluginManualBase;
class cSynthVoice;
class cXPreset;

// The first transistor organ shared by its manuals: 96 oscillators sounding as bank voices
// (zone layer 23), three keyboards of contacts on drawbar bus bars (seven per manual, two on
// the pedal), and its module with per-manual tone bars, vibrato, expression and cabinet.
class cPluginCommonVox : public cPluginCommonTransistor
{
public:
    static constexpr int kOscillatorCount = 96;
    static constexpr int kVoiceLayer = 23;

    cPluginCommonVox();
    ~cPluginCommonVox() override;

    void onRegisterCommon(cPluginManualBase* manual) override;
    void onUnregisterCommon(cPluginManualBase* manual) override;
    void onPrmChange(int manual, int index, int value) override;

    // Builds the oscillators, keyboards and effect module ahead.
    void prepare(unsigned sub) override;
    void setup();
    void updateAllOscillators() noexcept override;
    void setBusBar(int manual, int bar, int step) noexcept;
    void setToneBar(int manual, int tone, int value) noexcept;
    // A voice from the current manual's channel on layer 23, routed into the module.
    cSynthVoice* allocateVoice() noexcept;
    // Lets a voice of an oscillator go (releaseOwnVoice).
    void releaseVoice(cSynthVoice& voice, int key) const noexcept;

    cVoxToneOscillator& getOscillator(int index) noexcept { return m_oscillators[static_cast<size_t>(index - 1)]; }
    cXPreset* getPreset() const noexcept;
    cDspEffect* getEffect() const noexcept { return m_effect; }

private:
    void buildKeyboard(cTransistorKeyboard& keyboard, const char* name, int group);
    void buildPedalKeyboard();

    std::vector<cVoxToneOscillator> m_oscillators;
    bool m_setUp = false;
    // The module was handed to the engine, which deletes it; one built ahead and never handed
    // over is deleted here.
    bool m_effectPosted = false;
};
