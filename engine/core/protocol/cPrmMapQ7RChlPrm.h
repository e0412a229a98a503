#pragma once

#include "core/protocol/cPrmMap.h"

// Channel parameters: three insert-effect groups (six common and sixteen effect parameters
// each, ids below 600) and one hundred instrument parameters (ids 1000 to 1099).
class cPrmMapQ7RChlPrm : public cPrmMap
{
public:
    static constexpr int kWireOffset = 1048576;
    static constexpr int kEffectIdLimit = 600;
    static constexpr int kPluginFirstId = 1000;
    static constexpr int kPluginCount = 100;

    cPrmMapQ7RChlPrm();
    ~cPrmMapQ7RChlPrm() override = default;

    // The process-wide map whose offsets the message builders use.
    static const cPrmMapQ7RChlPrm& getShared();
};
