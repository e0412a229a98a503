/*
 * Builds the Hammond plugin from the standard key layer plus organ-click and organ-percussion
 * components, followed by one effect-array DSP effect.
 */
#include "instruments/cPluginHammond.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentOrganClick.h"
#include "instruments/cPluginComponentOrganPercussion.h"
#include "instruments/cPluginComponentStandard.h"

void cPluginHammond::createComponents()
{
    addComponent(new cPluginComponentStandard());
    addComponent(new cPluginComponentOrganClick());
    addComponent(new cPluginComponentOrganPercussion());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
