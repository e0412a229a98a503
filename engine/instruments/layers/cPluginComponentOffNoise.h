#pragma once

#include <cstdint>

#include "instruments/layers/cPluginComponent.h"

// The harpsichord's release noise: zone layer 15 at every note-off, as loud as the key was struck
// and as fast as it came up.
class cPluginComponentOffNoise : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 15;

    cPluginComponentOffNoise() = default;
    ~cPluginComponentOffNoise() override = default;

    void attach(cPluginBase* owner) override { m_owner = owner; }
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;

private:
    cPluginBase* m_owner = nullptr;
    uint8_t m_strikeVelocity[128] = {};
};
