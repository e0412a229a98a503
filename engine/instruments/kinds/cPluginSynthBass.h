#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 16: the monophonic synth bass with its key noise.
class cPluginSynthBass : public cPluginBase
{
public:
    cPluginSynthBass() = default;
    ~cPluginSynthBass() override = default;

    void createComponents() override;
};
