/*
 * Maps an effect kind number to a newly allocated effect, which the caller then owns.
 */
#include "effects/cDspEffectClass.h"

#include "effects/cDspEffectEfx.h"
#include "effects/cDspEffectEfxArray.h"
#include "effects/cDspEffectMetronomeV.h"
#include "effects/cDspEffectThru.h"

cDspEffectClass::~cDspEffectClass() = default;

cDspEffect* cDspEffectClass::create(unsigned kind)
{
    switch (kind)
    {
    case kKindEfx:
        return new cDspEffectEfx();
    case kKindEfxArray:
        return new cDspEffectEfxArray();
    case kKindMetronome:
        return new cDspEffectMetronomeV();
    default:
        // Any kind not listed gets a Thru effect, so a caller never receives null from this
        // switch.
        return new cDspEffectThru();
    }
}
