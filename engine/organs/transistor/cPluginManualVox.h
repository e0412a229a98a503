#pragma once

#include "organs/frame/cPluginManualBase.h"

// A manual of the first transistor organ (plug-in type 10).
class cPluginManualVox : public cPluginManualBase
{
public:
    cPluginManualVox() = default;
    ~cPluginManualVox() override = default;

protected:
    cPluginCommonBase* createCommon() override;
    void registerByProgram() override;
};
