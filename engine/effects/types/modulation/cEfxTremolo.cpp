/*
 * A mono-gain tremolo. One unipolar LFO, scaled by a depth that fades toward its target, lowers
 * both channels equally. The speed parameter sets the LFO rate; the intensity parameter sets the
 * depth target as a fraction.
 */
#include "effects/types/modulation/cEfxTremolo.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

cEfxTremolo::cEfxTremolo()
{
    setName("TREMOLO");
}

cEfxTremolo::~cEfxTremolo() = default;

const cEfxPrm* cEfxTremolo::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxTremolo::init()
{
    m_lfo.setType(5);
    m_lfo.setFrequency(5.42f);
    m_lfo.setUnipolar(1);
    m_lfo.setPhase(0.0f);
    m_depth.setTime(0.022f);
    m_depth.setStartValue(0.0f);
}

void cEfxTremolo::clear() noexcept
{
    m_lfo.reset();
    m_depth.reset();
}

void cEfxTremolo::process(const float* inLeft, const float* inRight, float* outLeft,
                          float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float d = m_depth.tick();
        float m;
        m_lfo.process(&m);
        // The gain dips from 1 toward 1 minus the depth. With depth 0.5, an LFO value of 0 leaves
        // the level unchanged and a value of 1 halves it.
        const float g = 1.0f - d * m;
        outLeft[i] = inLeft[i] * g;
        outRight[i] = inRight[i] * g;
    }
}

void cEfxTremolo::setPrm(int id, int value) noexcept
{
    int v;
    if (!efxmod::clampedValue(kType, id, value, v))
        return;
    switch (id)
    {
    case 0:
        m_lfo.setFrequency(efxmod::rateHz("SPEED", "", v));
        break;
    case 1:
        // Intensity is a percentage, so 50 targets a depth of 0.5, reached through the fade set in
        // `init`.
        m_depth.setTarget(static_cast<float>(v) * 0.01f);
        efxmod::logPercent("INTENSITY", "", v, v);
        break;
    default:
        break;
    }
}
