#pragma once

#include "core/protocol/cPrmMap.h"

// System parameters: master volume, tuning and key shift, reverb, equaliser and the per-key
// tuning of keys 0 to 127 (ids 128 to 255).
class cPrmMapQ7RSysPrm : public cPrmMap
{
public:
    static constexpr int kWireOffset = 1048576;
    static constexpr int kKeyTuningFirstId = 128;

    cPrmMapQ7RSysPrm();
    ~cPrmMapQ7RSysPrm() override = default;

    // The process-wide map whose offsets the message builders use.
    static const cPrmMapQ7RSysPrm& getShared();
};
