#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 0: the standard key layer through an insert-effect array.
class cPluginStandard : public cPluginBase
{
public:
    cPluginStandard() = default;
    ~cPluginStandard() override = default;

    void createComponents() override;
};
