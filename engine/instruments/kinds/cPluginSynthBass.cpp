/*
 * Builds the synth bass from its own key layer and an effect-array DSP module.
 */
#include "instruments/kinds/cPluginSynthBass.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentSynthBass.h"

void cPluginSynthBass::createComponents()
{
    addComponent(new cPluginComponentSynthBass());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
