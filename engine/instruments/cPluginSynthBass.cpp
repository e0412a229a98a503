/*
 * Builds the synth bass plugin: a single synth-bass component followed by one effect-array DSP
 * effect.
 */
#include "instruments/cPluginSynthBass.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentSynthBass.h"

void cPluginSynthBass::createComponents()
{
    addComponent(new cPluginComponentSynthBass());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
