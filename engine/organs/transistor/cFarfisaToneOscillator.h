#pragma once

#include "organs/transistor/cTransistorOscillator.h"

class cDspFarfisaVoice;
class cPluginCommonFarfisa;

// One of the 73 oscillators of the second transistor organ (index 1 sounds note 36): its five
// footage-group levels become the line levels of its one synthesized voice.
class cFarfisaToneOscillator : public cTransistorOscillator
{
public:
    cFarfisaToneOscillator() noexcept : cTransistorOscillator(5) {}
    ~cFarfisaToneOscillator() override = default;

    void start() noexcept override;
    void updateLevels() noexcept override;
    void stop() noexcept override;

    cPluginCommonFarfisa* m_owner = nullptr;
    cDspFarfisaVoice* m_voice = nullptr;
};
