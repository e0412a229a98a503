/*
 * Assembles the solo instrument from its single solo layer, followed by one insert-effect array
 * module.
 */
#include "instruments/kinds/cPluginSolo.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentSolo.h"

void cPluginSolo::createComponents()
{
    addComponent(new cPluginComponentSolo());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
