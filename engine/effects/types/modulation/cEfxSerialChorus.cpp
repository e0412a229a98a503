/*
 * Runs the two chorus units in series, one sample at a time. Unit 1 processes the input pair into
 * temporaries, and unit 2 turns those into the output pair.
 */
#include "effects/types/modulation/cEfxSerialChorus.h"

cEfxSerialChorus::cEfxSerialChorus()
    : cEfxDualChorus("SERIAL CHORUS", true)
{
}

cEfxSerialChorus::~cEfxSerialChorus() = default;

void cEfxSerialChorus::process(const float* inLeft, const float* inRight, float* outLeft,
                               float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float a, b;
        m_unit1.process(inLeft[i], inRight[i], a, b);
        m_unit2.process(a, b, outLeft[i], outRight[i]);
    }
}
