/*
 * Assembles the sampled tone-wheel organ from three layers, added in this order: the standard key
 * layer, a key-click layer and a percussion layer. One insert-effect array module is added after
 * them.
 */
#include "instruments/kinds/cPluginHammond.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentOrganClick.h"
#include "instruments/layers/cPluginComponentOrganPercussion.h"
#include "instruments/layers/cPluginComponentStandard.h"

void cPluginHammond::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addComponent(new cPluginComponentOrganClick());
    addComponent(new cPluginComponentOrganPercussion());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
