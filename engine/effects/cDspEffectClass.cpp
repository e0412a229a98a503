#include "effects/cDspEffectClass.h"

#include "effects/cDspEffectMetronomeV.h"
#include "effects/cDspEffectThru.h"

cDspEffectClass::~cDspEffectClass() = default;

cDspEffect* cDspEffectClass::create(unsigned kind)
{
    switch (kind)
    {
    case kKindMetronome:
        return new cDspEffectMetronomeV();
    default:
        return new cDspEffectThru();
    }
}
