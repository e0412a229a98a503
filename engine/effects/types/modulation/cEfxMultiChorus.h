#pragma once

#include "effects/types/modulation/cEfxDualChorus.h"

// Multi chorus (type 19): two chorus units in parallel, summed; the dry signal comes through
// the first unit only, so the two wet parts add on top of one dry part.
class cEfxMultiChorus : public cEfxDualChorus
{
public:
    static constexpr unsigned kType = 19;

    cEfxMultiChorus();
    ~cEfxMultiChorus() override;

    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
};
