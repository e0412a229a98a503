#pragma once

#include "instruments/layers/cPluginComponent.h"

// A sound that plays with every strike of the acoustic piano (zone layer 7) and rings out by
// itself.
class cPluginComponentVessaro : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 7;

    cPluginComponentVessaro() = default;
    ~cPluginComponentVessaro() override = default;

    void attach(cPluginBase* owner) override { m_owner = owner; }
    void noteOn(int key, int velocity) override;

private:
    cPluginBase* m_owner = nullptr;
};
