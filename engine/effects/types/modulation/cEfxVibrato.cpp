#include "effects/types/modulation/cEfxVibrato.h"

#include "effects/insert/cEfxType.h"

namespace
{
// Wet only: the output is the swept delay alone, a pure pitch vibrato.
constexpr cEfxChorusUnit::Setup kVibratoSetup = { 0.0f, 1.0f, 0.0f, 0.03f, 0.0f, 0.01f, 5.0f, 1,
                                                  0.0f, 0.0f };
}

cEfxVibrato::cEfxVibrato()
    : cEfxStereoModDelay("STEREO VIBRATO", kType, kVibratoSetup, 0.01f)
{
}

cEfxVibrato::~cEfxVibrato() = default;

const cEfxPrm* cEfxVibrato::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}
