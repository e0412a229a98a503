/*
 * Builds the electric piano plugin. It adds the electric-piano, off-noise, damper-noise,
 * key-off-noise and undersound components in that order, then one effect-array DSP effect.
 */
#include "instruments/cPluginElettricPiano.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentDamperNoise.h"
#include "instruments/cPluginComponentEPiano.h"
#include "instruments/cPluginComponentEpOffNoise.h"
#include "instruments/cPluginComponentKeyOffNoise.h"
#include "instruments/cPluginComponentUndersound.h"

void cPluginElettricPiano::createComponents()
{
    addComponent(new cPluginComponentEPiano());
    addComponent(new cPluginComponentEpOffNoise());
    addComponent(new cPluginComponentDamperNoise());
    addComponent(new cPluginComponentKeyOffNoise());
    // The undersound component adds its layer only for keys struck while the sustain pedal is
    // down.
    addComponent(new cPluginComponentUndersound());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
