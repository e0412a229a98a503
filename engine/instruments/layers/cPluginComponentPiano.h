#pragma once

#include "instruments/layers/cPluginComponentHeldVoices.h"

// One strike of the acoustic piano's key layer: key, state, velocity, primary and its voices.
class cPianoAllocatedVoice : public cHeldVoicesRecord
{
};

// The acoustic piano's key layer: plays zone layer 1, holds the voices while the key or a pedal
// holds them and lets their release follow the damper. A new strike of a sustained key ends the
// older strikes of similar or lower loudness and takes the louder ones back under the key.
class cPluginComponentPiano : public cPluginComponentHeldVoices
{
public:
    static constexpr int kZoneLayer = 1;
    // A sustained strike ends at a new strike of its key unless it was this much louder.
    static constexpr int kSameNoteVelocityMargin = 10;

    cPluginComponentPiano();
    ~cPluginComponentPiano() override = default;

    void detach() override { finishAll(kPedalReleaseVelocity); }
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override { noteOffStacked(key, velocity); }
    void allNotesOff() override { finishAll(kPedalReleaseVelocity); }

protected:
    cHeldKeyRecord* createRecord() override { return new cPianoAllocatedVoice(); }
    bool isSounding(const cHeldKeyRecord& record) const noexcept override
    {
        return static_cast<const cHeldVoicesRecord&>(record).isSounding();
    }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override
    {
        static_cast<cHeldVoicesRecord&>(record).release(velocity);
    }
    void logKeyState(int state, int key, int velocity) noexcept override;
    void logSostenutoOn(int key) noexcept override;
};
