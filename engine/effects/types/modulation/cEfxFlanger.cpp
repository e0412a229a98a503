/*
 * Builds the stereo flanger on the shared modulated-delay base with a set-up of its own.
 */
#include "effects/types/modulation/cEfxFlanger.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

namespace
{
// Equal dry and wet at 0.5, feedback 0.1, a zero base delay with a 0.01 s depth, a 1 Hz sweep, and
// the right line a quarter cycle behind the left.
constexpr cEfxChorusUnit::Setup kFlangerSetup = { 0.5f, 0.5f, 0.1f, 0.13f, 0.0f, 0.01f, 1.0f, 1,
                                                  0.0f, efxmod::kHalfPi };
}

cEfxFlanger::cEfxFlanger()
    : cEfxStereoModDelay("STEREO FLANGER", kType, kFlangerSetup, 0.02f)
{
}

cEfxFlanger::~cEfxFlanger() = default;

const cEfxPrm* cEfxFlanger::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}
