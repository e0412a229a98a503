/*
 * Builds the standard plugin: the standard key layer alone, followed by one effect-array DSP
 * effect.
 */
#include "instruments/cPluginStandard.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentStandard.h"

void cPluginStandard::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
