#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 3: a sampled organ, the standard key layer with a sound-off noise.
class cPluginOrgan : public cPluginBase
{
public:
    cPluginOrgan() = default;
    ~cPluginOrgan() override = default;

    void createComponents() override;
};
