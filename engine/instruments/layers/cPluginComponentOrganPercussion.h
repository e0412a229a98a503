#pragma once

#include <cstdint>

#include "instruments/layers/cPluginComponentHeldVoices.h"

// One key of the percussion layer: key, percussion velocity, state and its voices (none when
// the trigger was off at its strike).
class cAllocatedOrganPercussion : public cHeldVoicesRecord
{
};

// Single-trigger percussion of a tone-wheel organ (zone layer 19): a strike while no key is
// down or held arms the trigger; that key and the keys struck while it stays armed sound the
// percussion, weaker the later they come, until one comes too late and disarms it.
class cPluginComponentOrganPercussion : public cPluginComponentHeldVoices
{
public:
    static constexpr int kZoneLayer = 19;
    // Milliseconds in which the percussion velocity of later keys falls by a factor e.
    static constexpr float kDecayMilliseconds = 150.0f;

    cPluginComponentOrganPercussion();
    ~cPluginComponentOrganPercussion() override = default;

    void attach(cPluginBase* owner) override;
    void detach() override { finishAll(kPedalReleaseVelocity); }
    void noteOn(int key, int velocity) override;
    void allNotesOff() override { finishAll(kPedalReleaseVelocity); }

    bool isTriggerArmed() const noexcept { return m_triggerArmed != 0; }

protected:
    cHeldKeyRecord* createRecord() override { return new cAllocatedOrganPercussion(); }
    bool isSounding(const cHeldKeyRecord& record) const noexcept override
    {
        return static_cast<const cHeldVoicesRecord&>(record).isSounding();
    }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override
    {
        static_cast<cHeldVoicesRecord&>(record).release(velocity);
    }

private:
    int32_t m_triggerArmed = 1;
    int32_t m_triggerTime = 0;
};
