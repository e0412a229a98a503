/*
 * Maps a numbered kind to a newly allocated module of the matching subclass, falling back to the
 * pass-through module for kind 0 and any unlisted number.
 */
#include "effects/modules/cDspEffectClass.h"

#include "effects/modules/cDspEffectClassic.h"
#include "effects/modules/cDspEffectEfx.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "effects/modules/cDspEffectMetronomeV.h"
#include "effects/modules/cDspEffectThru.h"
#include "organs/pipe/cDspEffectPipe.h"
#include "organs/transistor/cDspEffectFarfisa.h"
#include "organs/transistor/cDspEffectVox.h"
#include "organs/tonewheel/cDspEffectToneWheel.h"

cDspEffectClass::~cDspEffectClass() = default;

cDspEffect* cDspEffectClass::create(unsigned kind)
{
    switch (kind)
    {
    case kKindEfx:
        return new cDspEffectEfx();
    case kKindEfxArray:
        return new cDspEffectEfxArray();
    case kKindClassic:
        return new cDspEffectClassic();
    case kKindMetronome:
        return new cDspEffectMetronomeV();
    case kKindToneWheel:
        return new cDspEffectToneWheel();
    case kKindVox:
        return new cDspEffectVox();
    case kKindFarfisa:
        return new cDspEffectFarfisa();
    case kKindPipe:
        return new cDspEffectPipe();
    // Covers kKindThru and every number outside the enum, so each kind yields a module.
    default:
        return new cDspEffectThru();
    }
}
