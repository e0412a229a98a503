/*
 * Assembles the acoustic piano from eight layers, added in this order: the piano key layer, the
 * Vessaro layer, the key-off, damper and hammer noise layers, then the staccato, resonance and
 * undersound layers.
 */
#include "instruments/kinds/cPluginPiano.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentDamperNoise.h"
#include "instruments/layers/cPluginComponentHammerNoise.h"
#include "instruments/layers/cPluginComponentKeyOffNoise.h"
#include "instruments/layers/cPluginComponentPiano.h"
#include "instruments/layers/cPluginComponentResonanceRealPro.h"
#include "instruments/layers/cPluginComponentStaccato.h"
#include "instruments/layers/cPluginComponentUndersound.h"
#include "instruments/layers/cPluginComponentVessaro.h"

void cPluginPiano::createComponents()
{
    addComponent(new cPluginComponentPiano());
    addComponent(new cPluginComponentVessaro());
    addComponent(new cPluginComponentKeyOffNoise());
    addComponent(new cPluginComponentDamperNoise());
    addComponent(new cPluginComponentHammerNoise());
    addComponent(new cPluginComponentStaccato());
    addComponent(new cPluginComponentResonanceRealPro());
    addComponent(new cPluginComponentUndersound());
    // Unlike the metronome's own module, the piano uses the same insert-effect array kind as the
    // other kinds, and it is added only after all eight layers.
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
