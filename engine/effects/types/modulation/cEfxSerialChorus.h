#pragma once

#include "effects/types/modulation/cEfxDualChorus.h"

// Serial chorus (type 18): the second chorus unit hears the first unit's whole output.
class cEfxSerialChorus : public cEfxDualChorus
{
public:
    static constexpr unsigned kType = 18;

    cEfxSerialChorus();
    ~cEfxSerialChorus() override;

    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
};
