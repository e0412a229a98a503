#pragma once

#include "core/protocol/cPrmMap.h"

// Patch parameters of one channel: the preset's six control kinds and its plug-in type.
class cPrmMapQ7RPatPrm : public cPrmMap
{
public:
    static constexpr int kWireOffset = 1048576;
    static constexpr int kPluginTypeId = 6;

    cPrmMapQ7RPatPrm();
    ~cPrmMapQ7RPatPrm() override = default;
};
