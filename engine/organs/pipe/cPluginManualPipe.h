#pragma once

#include "organs/frame/cPluginManualBase.h"

// A manual of the pipe organ (plug-in type 12).
class cPluginManualPipe : public cPluginManualBase
{
public:
    cPluginManualPipe() = default;
    ~cPluginManualPipe() override = default;

protected:
    cPluginCommonBase* createCommon() override;
    void registerByProgram() override;
};
