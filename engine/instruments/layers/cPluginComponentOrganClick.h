#pragma once

#include <cstdint>

#include "instruments/layers/cPluginComponentHeldVoices.h"

// A key whose release click is still to come: key, note-on velocity and state.
class cAllocatedOrganKey : public cHeldKeyRecord
{
public:
    void clear() noexcept override { m_velocity = 0; }

    int32_t m_velocity = 0;
};

// The key click of a tone-wheel organ: zone layer 18 at key press and 17 when the key's sound
// ends, each at a velocity drawn at random, and silent about half the time, as the contacts
// of a real key click or not.
class cPluginComponentOrganClick : public cPluginComponentHeldVoices
{
public:
    static constexpr int kPressLayer = 18;
    static constexpr int kReleaseLayer = 17;
    static constexpr int kPressClickCount = 49;
    static constexpr int kReleaseClickCount = 50;

    cPluginComponentOrganClick();
    ~cPluginComponentOrganClick() override = default;

    void detach() override { dropAll(); }
    void noteOn(int key, int velocity) override;
    void allNotesOff() override { dropAll(); }

    // The click velocity for a random number, 0 for no click.
    static int pressClickVelocity(int random) noexcept;
    static int releaseClickVelocity(int random) noexcept;

protected:
    cHeldKeyRecord* createRecord() override { return new cAllocatedOrganKey(); }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override;
};
