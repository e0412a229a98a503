#pragma once

#include "instruments/layers/cPluginComponentHeldVoices.h"
#include "instruments/model/cPluginShortening.h"

// One strike of the accordion's key layer: key, state and its voices.
class cReedAllocatedVoice : public cHeldVoicesRecord
{
};

// The accordion's key layer: plays zone layer 30 and holds the voices like a key layer; each
// voice gets a shortening value from the time since the key last stopped sounding, so a
// quickly repeated key speaks with the shorter attack of a reed still in motion.
class cPluginComponentReed : public cPluginComponentHeldVoices
{
public:
    static constexpr int kZoneLayer = 30;

    cPluginComponentReed();
    ~cPluginComponentReed() override = default;

    void detach() override { finishAll(kPedalReleaseVelocity); }
    void noteOn(int key, int velocity) override;
    void allNotesOff() override { finishAll(kPedalReleaseVelocity); }

protected:
    cHeldKeyRecord* createRecord() override { return new cReedAllocatedVoice(); }
    bool isSounding(const cHeldKeyRecord& record) const noexcept override
    {
        return static_cast<const cHeldVoicesRecord&>(record).isSounding();
    }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override;
    void logKeyState(int state, int key, int velocity) noexcept override;
    void logSostenutoOn(int key) noexcept override;

private:
    cPluginShortening m_shortening;
};
