#pragma once

#include <vector>

#include "core/runtime/EngineConfig.h"
#include "instruments/layers/cPluginComponentHeldKeys.h"

// One struck key of the standard layer: every voice started for it, in start order.
class cStandardAllocatedVoice : public cHeldKeyRecord
{
public:
    cStandardAllocatedVoice() { m_voices.reserve(8); }
    void clear() noexcept override { m_voices.clear(); }
    const std::vector<cPluginVoiceRef>* keyVoices() const noexcept override { return &m_voices; }

    std::vector<cPluginVoiceRef> m_voices;
};

// The plain key layer of the sampled instruments: plays every zone of zone layer 0 for the key
// and velocity, and releases them when the key goes up unless a pedal holds them.
class cPluginComponentStandard : public cPluginComponentHeldKeys
{
public:
    static constexpr int kZoneLayer = 0;
    // Records kept at most: each holds a voice of the pool, so older ones could only hold
    // voices the pool has taken back. Keys struck without a note-off (drum pads) must not grow
    // the list forever.
    static constexpr int kRecordLimit = kVoicePoolSize;

    cPluginComponentStandard();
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
