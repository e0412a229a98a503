#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 6: the metronome click through its own effect module.
class cPluginMetronome : public cPluginBase
{
public:
    cPluginMetronome() = default;
    ~cPluginMetronome() override = default;

    void createComponents() override;
};
