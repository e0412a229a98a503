/*
 * Assembles the accordion: a reed key layer, then a sound-off noise layer, then one insert-effect
 * array module added after both layers.
 */
#include "instruments/kinds/cPluginAccordion.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentReed.h"
#include "instruments/layers/cPluginComponentSoundOffNoise.h"

void cPluginAccordion::createComponents()
{
    addComponent(new cPluginComponentReed());
    addComponent(new cPluginComponentSoundOffNoise());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
