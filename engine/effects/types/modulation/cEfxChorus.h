#pragma once

#include "effects/types/modulation/cEfxStereoModDelay.h"

// Stereo chorus (type 5): a short delay swept slowly by a triangle LFO, mixed with the dry
// signal; the right channel sweeps half a cycle apart.
class cEfxChorus : public cEfxStereoModDelay
{
public:
    static constexpr unsigned kType = 5;

    cEfxChorus();
    ~cEfxChorus() override;

    static const cEfxPrm* getPrm(int index);
};
