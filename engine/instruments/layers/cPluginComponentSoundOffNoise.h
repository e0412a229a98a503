#pragma once

#include <cstdint>

#include "instruments/layers/cPluginComponentHeldVoices.h"

// A key whose sound-off noise is still to come: key, note-on velocity and state.
class cAllocatedKey : public cHeldKeyRecord
{
public:
    void clear() noexcept override { m_velocity = 0; }

    int32_t m_velocity = 0;
};

// The noise a pipe or reed makes when its sound stops: zone layer 11, played with the note-on
// velocity when the key's sound ends (at note-off, or when a pedal lets it go).
class cPluginComponentSoundOffNoise : public cPluginComponentHeldVoices
{
public:
    static constexpr int kZoneLayer = 11;

    cPluginComponentSoundOffNoise();
    ~cPluginComponentSoundOffNoise() override = default;

    void detach() override { dropAll(); }
    void noteOn(int key, int velocity) override;
    void allNotesOff() override { dropAll(); }

protected:
    cHeldKeyRecord* createRecord() override { return new cAllocatedKey(); }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override;
};
