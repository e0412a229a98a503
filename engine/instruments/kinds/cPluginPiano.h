#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 1: the acoustic piano, its key layer with the strike, release, pedal and
// hammer noises around it.
class cPluginPiano : public cPluginBase
{
public:
    cPluginPiano() = default;
    ~cPluginPiano() override = default;

    void createComponents() override;
};
