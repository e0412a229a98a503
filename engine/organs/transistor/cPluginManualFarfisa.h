#pragma once

#include "organs/frame/cPluginManualBase.h"

// A manual of the second transistor organ (plug-in type 11).
class cPluginManualFarfisa : public cPluginManualBase
{
public:
    cPluginManualFarfisa() = default;
    ~cPluginManualFarfisa() override = default;

protected:
    cPluginCommonBase* createCommon() override;
    void registerByProgram() override;
};
