/*
 * Builds the load-test instrument from its test layer and a pass-through DSP module.
 */
#include "instruments/kinds/cPluginTest.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentTest.h"

void cPluginTest::createComponents()
{
    addComponent(new cPluginComponentTest());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindThru));
}
