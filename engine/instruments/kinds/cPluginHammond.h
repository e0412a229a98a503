#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 5: a sampled tone-wheel organ, the standard key layer with key clicks and
// single-trigger percussion.
class cPluginHammond : public cPluginBase
{
public:
    cPluginHammond() = default;
    ~cPluginHammond() override = default;

    void createComponents() override;
};
