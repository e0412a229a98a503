#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 18: the load-test layer through a pass-through module.
class cPluginTest : public cPluginBase
{
public:
    cPluginTest() = default;
    ~cPluginTest() override = default;

    void createComponents() override;
};
