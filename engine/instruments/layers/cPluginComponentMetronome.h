/*
 * Holds the owner set at attach; the metronome has no note-off or pedal handling.
 */
#pragma once

#include "instruments/layers/cPluginComponent.h"

// The metronome click: zone layer 16 at every note-on.
class cPluginComponentMetronome : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 16;

    cPluginComponentMetronome() = default;
    ~cPluginComponentMetronome() override = default;

    void attach(cPluginBase* owner) override { m_owner = owner; }
    void noteOn(int key, int velocity) override;

private:
    // Null until attach; noteOn passes it on as it is.
    cPluginBase* m_owner = nullptr;
};
