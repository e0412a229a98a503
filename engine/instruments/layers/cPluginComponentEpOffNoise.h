#pragma once

#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponent.h"
#include "instruments/layers/cPluginSpokenNotes.h"
#include "instruments/model/cPluginCurve.h"

// The electric piano's release noise: zone layer 10 at note-off, softer the longer the key was
// held, as the tine's ring fades (long in the bass, short in the treble), down to a floor that
// is never above the strike's velocity, and softer where the note had barely spoken when the
// key came up.
class cPluginComponentEpOffNoise : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 10;
    static constexpr int kMinVelocity = 10;
    // The thump stands near the low keys' notes themselves: it sounds whole only once its note is
    // all but at its loudest (every note held a tenth of a second is), and softer the further
    // short of it the note was.
    static constexpr float kSpoken = 0.9f;

    cPluginComponentEpOffNoise();
    ~cPluginComponentEpOffNoise() override = default;

    void attach(cPluginBase* owner) override;
    void detach() override { m_decayCurve.clear(); }
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;

    // The release noise's velocity for the key at the time given.
    int releaseVelocity(int key, int32_t now) const noexcept;

private:
    cPluginBase* m_owner = nullptr;
    uint8_t m_keyVelocity[128] = {};
    int32_t m_keyTime[128] = {};
    cPluginCurve m_decayCurve;
    cPluginSpokenNotes m_spoken;
    std::vector<cPluginVoiceRef> m_started;
};
