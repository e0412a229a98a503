#pragma once

#include <vector>

#include "instruments/cPluginComponentHeldKeys.h"

// One struck key of the standard layer: every voice started for it, in start order.
class cStandardAllocatedVoice : public cHeldKeyRecord
{
public:
    cStandardAllocatedVoice() { m_voices.reserve(8); }
    void clear() noexcept override { m_voices.clear(); }

    std::vector<cPluginVoiceRef> m_voices;
};

// The plain key layer of the sampled instruments: plays every zone of zone layer 0 for the key
// and velocity, and releases them when the key goes up unless a pedal holds them.
class cPluginComponentStandard : public cPluginComponentHeldKeys
{
public:
    static constexpr int kZoneLayer = 0;

    cPluginComponentStandard() = default;
    ~cPluginComponentStandard() override = default;

    void detach() override { finishAll(kPedalReleaseVelocity); }
    void noteOn(int key, int velocity) override;
    void allNotesOff() override { finishAll(kPedalReleaseVelocity); }

protected:
    cHeldKeyRecord* createRecord() override { return new cStandardAllocatedVoice(); }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override;
    void logKeyState(int state, int key, int velocity) noexcept override;
    void logSostenutoOn(int key) noexcept override;
};
