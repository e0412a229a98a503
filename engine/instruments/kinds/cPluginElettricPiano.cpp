#include "instruments/kinds/cPluginElettricPiano.h"

#include "effects/modules/cDspEffectClass.h"
#include "instruments/layers/cPluginComponentDamperNoise.h"
#include "instruments/layers/cPluginComponentEPiano.h"
#include "instruments/layers/cPluginComponentEpOffNoise.h"
#include "instruments/layers/cPluginComponentKeyOffNoise.h"
#include "instruments/layers/cPluginComponentUndersound.h"

namespace
{
// The key-off click stands as near the notes as the release thump does (a low key's note has
// barely begun a few milliseconds after the strike): it too sounds whole only once its note is
// all but at its loudest, which every note held a tenth of a second is.
constexpr float kClickSpoken = cPluginComponentEpOffNoise::kSpoken;
}

void cPluginElettricPiano::createComponents()
{
    addComponent(new cPluginComponentEPiano());
    addComponent(new cPluginComponentEpOffNoise());
    addComponent(new cPluginComponentDamperNoise());
    addComponent(new cPluginComponentKeyOffNoise(kClickSpoken));
    addComponent(new cPluginComponentUndersound());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindEfxArray));
}
