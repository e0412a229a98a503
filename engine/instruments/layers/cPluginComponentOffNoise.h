#pragma once

#include "instruments/layers/cPluginComponent.h"

// The harpsichord's release noise: zone layer 15 at every note-off, with the note-off velocity.
class cPluginComponentOffNoise : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 15;

    cPluginComponentOffNoise() = default;
    ~cPluginComponentOffNoise() override = default;

    void attach(cPluginBase* owner) override { m_owner = owner; }
    void noteOff(int key, int velocity) override;

private:
    cPluginBase* m_owner = nullptr;
};
