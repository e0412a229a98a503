/*
 * Builds the solo plugin: a single solo component followed by one effect-array DSP effect.
 */
#include "instruments/cPluginSolo.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentSolo.h"

void cPluginSolo::createComponents()
{
    addComponent(new cPluginComponentSolo());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
