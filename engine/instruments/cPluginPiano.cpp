/*
 * Builds the piano plugin from eight components in a fixed order: the piano layer, Vessaro,
 * key-off noise, damper noise, hammer noise, staccato, resonance and undersound. One effect-array
 * DSP effect follows them.
 */
#include "instruments/cPluginPiano.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentDamperNoise.h"
#include "instruments/cPluginComponentHammerNoise.h"
#include "instruments/cPluginComponentKeyOffNoise.h"
#include "instruments/cPluginComponentPiano.h"
#include "instruments/cPluginComponentResonanceRealPro.h"
#include "instruments/cPluginComponentStaccato.h"
#include "instruments/cPluginComponentUndersound.h"
#include "instruments/cPluginComponentVessaro.h"

void cPluginPiano::createComponents()
{
    addComponent(new cPluginComponentPiano());
    addComponent(new cPluginComponentVessaro());
    addComponent(new cPluginComponentKeyOffNoise());
    addComponent(new cPluginComponentDamperNoise());
    addComponent(new cPluginComponentHammerNoise());
    // Staccato starts voices only for keys struck with the pedal up, and undersound only for keys
    // struck with it down.
    addComponent(new cPluginComponentStaccato());
    addComponent(new cPluginComponentResonanceRealPro());
    addComponent(new cPluginComponentUndersound());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
