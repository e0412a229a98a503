#pragma once

#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponent.h"
#include "instruments/model/cPluginCurve.h"

// The noise of the damper pedal: zone layer 3 when the dampers reach the strings' far side
// (pressed), zone layer 4 when they fall back (released), both on key 108. A slow movement
// through the middle of the pedal's travel gives a softer noise.
class cPluginComponentDamperNoise : public cPluginComponent
{
public:
    static constexpr int kPressLayer = 3;
    static constexpr int kReleaseLayer = 4;
    static constexpr int kNoiseKey = 108;
    // The component control kind that switches the noise on and off.
    static constexpr int kControlKind = 3;

    enum PedalState : int32_t
    {
        kPedalUp = 0,
        kPedalPressing = 1,
        kPedalReleasing = 2,
        kPedalDown = 3,
    };

    cPluginComponentDamperNoise();
    ~cPluginComponentDamperNoise() override = default;

    void attach(cPluginBase* owner) override;
    void detach() override { releasePressVoices(64); }
    void controlChange(int controller, int value) override;
    void allNotesOff() override { releasePressVoices(64); }

    int getPedalState() const noexcept { return m_pedalState; }
    int getControl() const noexcept { return m_control; }
    int getPressVoiceCount() const noexcept { return static_cast<int>(m_pressVoices.size()); }

private:
    int travelVelocity(int32_t now) const noexcept;
    bool isSwitchedOff() const noexcept;
    void pressNoise(int velocity) noexcept;
    void releaseNoise(int velocity) noexcept;
    void releasePressVoices(int velocity) noexcept;

    cPluginBase* m_owner = nullptr;
    int32_t m_lastPedal = 0;
    int32_t m_pedalTime = 0;
    std::vector<cPluginVoiceRef> m_pressVoices;
    cPluginCurve m_velocityCurve;
    int32_t m_control = -1;
    int32_t m_pedalState = kPedalUp;
};
