#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 15: the accordion, its reed key layer with a sound-off noise.
class cPluginAccordion : public cPluginBase
{
public:
    cPluginAccordion() = default;
    ~cPluginAccordion() override = default;

    void createComponents() override;
};
