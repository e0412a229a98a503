#include "instruments/kinds/cPluginElettricPiano.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentDamperNoise.h"
#include "instruments/layers/cPluginComponentEPiano.h"
#include "instruments/layers/cPluginComponentEpOffNoise.h"
#include "instruments/layers/cPluginComponentKeyOffNoise.h"
#include "instruments/layers/cPluginComponentUndersound.h"

void cPluginElettricPiano::createComponents()
{
    addComponent(new cPluginComponentEPiano());
    addComponent(new cPluginComponentEpOffNoise());
    addComponent(new cPluginComponentDamperNoise());
    addComponent(new cPluginComponentKeyOffNoise());
    addComponent(new cPluginComponentUndersound());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
