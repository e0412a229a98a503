#include "instruments/cPluginType.h"

#include "bank/cXConveter.h"
#include "core/cLog.h"
#include "instruments/cPluginAccordion.h"
#include "instruments/cPluginElettricPiano.h"
#include "instruments/cPluginHammond.h"
#include "instruments/cPluginHarpsichord.h"
#include "instruments/cPluginMetronome.h"
#include "instruments/cPluginMute.h"
#include "instruments/cPluginOrgan.h"
#include "instruments/cPluginPiano.h"
#include "instruments/cPluginSolo.h"
#include "instruments/cPluginStandard.h"
#include "instruments/cPluginSynthBass.h"
#include "instruments/cPluginTest.h"

namespace
{
using Creator = cPluginInterface* (*)(unsigned type);

template <class Kind>
cPluginInterface* make(unsigned)
{
    return new Kind();
}

// Kinds whose own layers (or organ models) are not part of the engine yet play the standard
// kind's layers meanwhile.
cPluginInterface* standardForNow(unsigned type)
{
    cLog::getInstance().log(1, "Plugin type %u (%s) plays the standard layers", type,
                            cXConveter::getPresetPluginTypeName(type));
    return new cPluginStandard();
}

constexpr Creator kCreators[cPluginType::kTypeCount] = {
    make<cPluginStandard>, // 0 standard
    make<cPluginPiano>,          // 1 piano
    make<cPluginElettricPiano>,  // 2 electric piano
    make<cPluginOrgan>,          // 3 organ
    make<cPluginHarpsichord>,    // 4 harpsichord
    make<cPluginHammond>,        // 5 Hammond
    make<cPluginMetronome>,      // 6 metronome
    standardForNow,        // 7 classic organ
    standardForNow,        // 8 tone-wheel manual
    make<cPluginSolo>,           // 9 solo
    standardForNow,        // 10 Vox manual
    standardForNow,        // 11 Farfisa manual
    standardForNow,        // 12 pipe manual
    make<cPluginMute>,     // 13
    make<cPluginMute>,     // 14
    make<cPluginAccordion>,      // 15 accordion
    make<cPluginSynthBass>,      // 16 synth bass
    make<cPluginMute>,     // 17 no preset
    make<cPluginTest>,     // 18 load test
};
}

cPluginInterface* cPluginType::create(unsigned type) const
{
    if (type >= kTypeCount)
        return new cPluginMute();
    return kCreators[type](type);
}
