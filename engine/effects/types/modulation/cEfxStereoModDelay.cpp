/*
 * Holds the single chorus unit behind the chorus, flanger and vibrato. The constructor stores the
 * type, setup and full-depth time. `init` loads the setup into the unit, `process` runs it sample
 * by sample, and `setPrm` routes clamped values to it.
 */
#include "effects/types/modulation/cEfxStereoModDelay.h"

#include "effects/types/modulation/EfxModulationPrm.h"

cEfxStereoModDelay::cEfxStereoModDelay(const char* name, unsigned type,
                                       const cEfxChorusUnit::Setup& setup, float fullDepthSeconds)
    : m_type(type)
    , m_setup(setup)
    , m_fullDepth(fullDepthSeconds)
{
    setName(name);
}

cEfxStereoModDelay::~cEfxStereoModDelay() = default;

void cEfxStereoModDelay::init()
{
    m_unit.init(m_setup);
}

void cEfxStereoModDelay::clear() noexcept
{
    m_unit.clear();
}

void cEfxStereoModDelay::process(const float* inLeft, const float* inRight, float* outLeft,
                                 float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        m_unit.process(inLeft[i], inRight[i], outLeft[i], outRight[i]);
}

void cEfxStereoModDelay::setPrm(int id, int value) noexcept
{
    // The table ids follow the chorus roles; the vibrato's table stops after the intensity.
    int v;
    // The parameter id is cast straight to a chorus-unit role, so the type's table order must
    // match the role order. Ids the table lacks fail the clamp and change nothing.
    if (efxmod::clampedValue(m_type, id, value, v))
        m_unit.apply(static_cast<cEfxChorusUnit::Role>(id), v, "", m_fullDepth);
}
