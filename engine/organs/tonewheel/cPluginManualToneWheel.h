#pragma once

#include "organs/frame/cPluginManualBase.h"

// A manual of the tone-wheel organ (plug-in type 8).
class cPluginManualToneWheel : public cPluginManualBase
{
public:
    cPluginManualToneWheel() = default;
    ~cPluginManualToneWheel() override = default;

protected:
    cPluginCommonBase* createCommon() override;
    void registerByProgram() override;
};
