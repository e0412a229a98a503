#include "instruments/cPluginPiano.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentDamperNoise.h"
#include "instruments/cPluginComponentHammerNoise.h"
#include "instruments/cPluginComponentKeyOffNoise.h"
#include "instruments/cPluginComponentPiano.h"
#include "instruments/cPluginComponentVessaro.h"

void cPluginPiano::createComponents()
{
    addComponent(new cPluginComponentPiano());
    addComponent(new cPluginComponentVessaro());
    addComponent(new cPluginComponentKeyOffNoise());
    addComponent(new cPluginComponentDamperNoise());
    addComponent(new cPluginComponentHammerNoise());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
