/*
 * Gives the metronome a single click layer and its own metronome effect module, not the
 * insert-effect array.
 */
#include "instruments/kinds/cPluginMetronome.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentMetronome.h"

void cPluginMetronome::createComponents()
{
    addComponent(new cPluginComponentMetronome());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindMetronome));
}
