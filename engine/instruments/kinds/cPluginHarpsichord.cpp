/*
 * Assembles the harpsichord from two layers: the standard key layer, then a release-noise layer.
 * One insert-effect array module follows them.
 */
#include "instruments/kinds/cPluginHarpsichord.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentOffNoise.h"
#include "instruments/layers/cPluginComponentStandard.h"

void cPluginHarpsichord::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addComponent(new cPluginComponentOffNoise());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
