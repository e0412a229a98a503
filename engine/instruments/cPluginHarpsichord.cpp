/*
 * Builds the harpsichord plugin: the standard key layer, then an off-noise component, then one
 * effect-array DSP effect.
 */
#include "instruments/cPluginHarpsichord.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentOffNoise.h"
#include "instruments/cPluginComponentStandard.h"

void cPluginHarpsichord::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addComponent(new cPluginComponentOffNoise());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
