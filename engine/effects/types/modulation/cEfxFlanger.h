#pragma once

#include "effects/types/modulation/cEfxStereoModDelay.h"

// Stereo flanger (type 4): a very short swept delay with feedback, mixed with the dry signal.
class cEfxFlanger : public cEfxStereoModDelay
{
public:
    static constexpr unsigned kType = 4;

    cEfxFlanger();
    ~cEfxFlanger() override;

    static const cEfxPrm* getPrm(int index);
};
