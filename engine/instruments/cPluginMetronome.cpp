/*
 * Builds the metronome plugin: one metronome component with the metronome effect kind instead of
 * the effect array.
 */
#include "instruments/cPluginMetronome.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentMetronome.h"

void cPluginMetronome::createComponents()
{
    addComponent(new cPluginComponentMetronome());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindMetronome));
}
