/*
 * Assembles the plain instrument from the standard key layer alone, followed by one insert-effect
 * array module.
 */
#include "instruments/kinds/cPluginStandard.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentStandard.h"

void cPluginStandard::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
