#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cLayerRecordList.h"
#include "instruments/layers/cPluginComponent.h"

// One hammer noise: the key, its state (always KeyStateOn), the strike's velocity and voices.
class cHammerAllocatedVoice : public cLayerRecord
{
public:
    // Zones one noise plays at most.
    static constexpr int kVoiceCapacity = cPluginLayerVoices::kCapacity;

    int32_t m_state = KeyStateOn;
};

// The hammer noise of the acoustic piano: zone layer 6 at every strike, not held by pedals. A
// new strike of a key cuts the key's earlier noises unless they were much louder.
class cPluginComponentHammerNoise : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 6;
    static constexpr int kSameNoteVelocityMargin = 20;
    // Records kept at most, all made ahead; past it, records whose noises have ended go first,
    // then the oldest.
    static constexpr int kRecordLimit = 128;

    cPluginComponentHammerNoise();
    ~cPluginComponentHammerNoise() override;

    void attach(cPluginBase* owner) override { m_owner = owner; }
    void detach() override { releaseAll(); }
    void noteOn(int key, int velocity) override;
    void allNotesOff() override { releaseAll(); }

    int getRecordCount() const noexcept { return m_records.getCount(); }
    const cHammerAllocatedVoice* getRecord(int index) const noexcept { return m_records.getRecord(index); }

private:
    void releaseAll() noexcept;
    void makeRoom() noexcept;

    cPluginBase* m_owner = nullptr;
    cLayerRecordList<cHammerAllocatedVoice> m_records;
};
