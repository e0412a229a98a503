/*
 * Builds the accordion plugin: a reed component, then a sound-off-noise component, then one
 * effect-array DSP effect.
 */
#include "instruments/cPluginAccordion.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentReed.h"
#include "instruments/cPluginComponentSoundOffNoise.h"

void cPluginAccordion::createComponents()
{
    addComponent(new cPluginComponentReed());
    addComponent(new cPluginComponentSoundOffNoise());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
