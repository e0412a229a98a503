#pragma once

#include "effects/types/modulation/cEfxStereoModDelay.h"

// Stereo vibrato (type 3): the swept delay alone, no dry signal, so the pitch wobbles.
class cEfxVibrato : public cEfxStereoModDelay
{
public:
    static constexpr unsigned kType = 3;

    cEfxVibrato();
    ~cEfxVibrato() override;

    static const cEfxPrm* getPrm(int index);
};
