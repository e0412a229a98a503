/*
 * Assembles the sampled organ: the standard key layer, then a sound-off noise layer, then one
 * insert-effect array module after both.
 */
#include "instruments/kinds/cPluginOrgan.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentSoundOffNoise.h"
#include "instruments/layers/cPluginComponentStandard.h"

void cPluginOrgan::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addComponent(new cPluginComponentSoundOffNoise());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
