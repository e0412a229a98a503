#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 9: a monophonic solo instrument with legato, glide and key noises.
class cPluginSolo : public cPluginBase
{
public:
    cPluginSolo() = default;
    ~cPluginSolo() override = default;

    void createComponents() override;
};
