#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 4: the harpsichord, the standard key layer with its release noise.
class cPluginHarpsichord : public cPluginBase
{
public:
    cPluginHarpsichord() = default;
    ~cPluginHarpsichord() override = default;

    void createComponents() override;
};
