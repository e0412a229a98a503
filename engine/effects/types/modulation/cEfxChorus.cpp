/*
 * Builds the stereo chorus on the shared modulated-delay base, using its type id and the standard
 * chorus set-up; getPrm reads that type's table.
 */
#include "effects/types/modulation/cEfxChorus.h"

#include "effects/insert/cEfxType.h"

cEfxChorus::cEfxChorus()
    : cEfxStereoModDelay("STEREO CHORUS", kType, cEfxChorusUnit::kChorusSetup, 0.02f)
{
}

cEfxChorus::~cEfxChorus() = default;

const cEfxPrm* cEfxChorus::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}
