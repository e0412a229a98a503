/*
 * Builds the organ plugin: the standard key layer, then a sound-off-noise component, then one
 * effect-array DSP effect.
 */
#include "instruments/cPluginOrgan.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentSoundOffNoise.h"
#include "instruments/cPluginComponentStandard.h"

void cPluginOrgan::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addComponent(new cPluginComponentSoundOffNoise());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
