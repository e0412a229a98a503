/*
 * Feeds the same input samples through both chorus units side by side and sums their outputs per
 * channel.
 */
#include "effects/types/modulation/cEfxMultiChorus.h"

cEfxMultiChorus::cEfxMultiChorus()
    : cEfxDualChorus("STEREO CHORUS", false)
{
}

cEfxMultiChorus::~cEfxMultiChorus() = default;

void cEfxMultiChorus::process(const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float a, b, c, d;
        m_unit1.process(inLeft[i], inRight[i], a, b);
        m_unit2.process(inLeft[i], inRight[i], c, d);
        // The base gives the second unit no dry level, so this sum holds one dry part. Each unit's
        // feedback stays inside that unit.
        outLeft[i] = c + a;
        outRight[i] = d + b;
    }
}
