#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 2: the electric piano, its key layer with its release, pedal and key noises.
class cPluginElettricPiano : public cPluginBase
{
public:
    cPluginElettricPiano() = default;
    ~cPluginElettricPiano() override = default;

    void createComponents() override;
};
