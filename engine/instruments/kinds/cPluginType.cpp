/*
 * Maps a preset's plug-in type number to a newly built instrument. A table indexed by the number
 * holds one creator per type, and create bounds-checks the number before calling its entry. Each
 * creator is one template that ignores the number and builds its kind. Types 13, 14 and 17, and
 * any number past the table, give the silent mute instrument.
 */
#include "instruments/kinds/cPluginType.h"

#include "instruments/kinds/cPluginAccordion.h"
#include "instruments/kinds/cPluginElettricPiano.h"
#include "instruments/kinds/cPluginHammond.h"
#include "instruments/kinds/cPluginHarpsichord.h"
#include "instruments/kinds/cPluginMetronome.h"
#include "instruments/kinds/cPluginMute.h"
#include "instruments/kinds/cPluginOrgan.h"
#include "instruments/kinds/cPluginPiano.h"
#include "instruments/kinds/cPluginSolo.h"
#include "instruments/kinds/cPluginStandard.h"
#include "instruments/kinds/cPluginSynthBass.h"
#include "instruments/kinds/cPluginTest.h"
#include "organs/classic/cPluginClassic.h"
#include "organs/pipe/cPluginManualPipe.h"
#include "organs/transistor/cPluginManualFarfisa.h"
#include "organs/transistor/cPluginManualVox.h"
#include "organs/tonewheel/cPluginManualToneWheel.h"

namespace
{
using Creator = cPluginInterface* (*)(unsigned type);

// The type argument goes unused here; it is there only to match the Creator signature.
template <class Kind>
cPluginInterface* make(unsigned)
{
    return new Kind();
}

// The type number indexes this table, so a new type needs kTypeCount raised and its creator added
// at its number. Entries left out of the initializer would be null pointers.
constexpr Creator kCreators[cPluginType::kTypeCount] = {
    make<cPluginStandard>, // 0 standard
    make<cPluginPiano>,          // 1 piano
    make<cPluginElettricPiano>,  // 2 electric piano
    make<cPluginOrgan>,          // 3 organ
    make<cPluginHarpsichord>,    // 4 harpsichord
    make<cPluginHammond>,        // 5 Hammond
    make<cPluginMetronome>,      // 6 metronome
    make<cPluginClassic>,  // 7 classic organ
    make<cPluginManualToneWheel>, // 8 tone-wheel manual
    make<cPluginSolo>,           // 9 solo
    make<cPluginManualVox>, // 10 Vox manual
    make<cPluginManualFarfisa>, // 11 Farfisa manual
    make<cPluginManualPipe>, // 12 pipe manual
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
    // A number past the table, for example 19, gives the silent instrument instead of reading
    // beyond the array.
    if (type >= kTypeCount)
        return new cPluginMute();
    return kCreators[type](type);
}
