#pragma once

#include "instruments/layers/cPluginComponentHeldVoices.h"

// One strike of the electric piano's key layer: key, state, primary and its voices.
class cEPianoAllocatedVoice : public cHeldVoicesRecord
{
};

// The electric piano's key layer: plays zone layer 0 and holds the voices like the acoustic
// piano's key layer, but a new strike never ends the older strikes of its key.
class cPluginComponentEPiano : public cPluginComponentHeldVoices
{
public:
    static constexpr int kZoneLayer = 0;

    cPluginComponentEPiano();
    ~cPluginComponentEPiano() override = default;

    void detach() override { finishAll(kPedalReleaseVelocity); }
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override { noteOffStacked(key, velocity); }
    void allNotesOff() override { finishAll(kPedalReleaseVelocity); }

protected:
    cHeldKeyRecord* createRecord() override { return new cEPianoAllocatedVoice(); }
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
