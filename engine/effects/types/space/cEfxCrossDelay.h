#pragma once

#include "effects/types/space/cEfxDelay.h"

// Two delays whose feedback and outputs cross between the channels: a sound entering on the
// left is heard first on the right after the left delay, then on the left after a further
// right delay, and so on.
class cEfxCrossDelay : public cEfxDelay
{
public:
    static constexpr unsigned kType = 9;

    cEfxCrossDelay();
    ~cEfxCrossDelay() override;

    float getTailTime() const noexcept override;

    static const cEfxPrm* getPrm(int index);
};
