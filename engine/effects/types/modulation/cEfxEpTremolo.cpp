/*
 * Wraps a tremolo gain generator. init loads the starting rate, depth and on state together with
 * fixed smoothing and slope times. process multiplies each channel by its own gain every sample.
 * setPrm maps id 0 to speed and id 1 to intensity.
 */
#include "effects/types/modulation/cEfxEpTremolo.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

cEfxEpTremolo::cEfxEpTremolo()
{
    setName("EP.TREMOLO");
}

cEfxEpTremolo::~cEfxEpTremolo() = default;

const cEfxPrm* cEfxEpTremolo::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxEpTremolo::init()
{
    m_tremolo.setEnabled(m_initialOn);
    m_tremolo.setRate(m_initialRate);
    m_tremolo.setDepth(m_initialDepth);
    m_tremolo.setSmoothingTime(0.05f);
    m_tremolo.setSlopeTime(0.18f);
}

void cEfxEpTremolo::clear() noexcept
{
    m_tremolo.reset();
}

void cEfxEpTremolo::process(const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float gainA, gainB;
        // One generator step per sample yields both gains together, so the two channels stay
        // locked to each other.
        m_tremolo.process(gainA, gainB);
        outLeft[i] = inLeft[i] * gainA;
        outRight[i] = inRight[i] * gainB;
    }
}

void cEfxEpTremolo::setPrm(int id, int value) noexcept
{
    int v;
    if (!efxmod::clampedValue(kType, id, value, v))
        return;
    switch (id)
    {
    case 0:
        m_tremolo.setRate(efxmod::rateHz("SPEED", "", v));
        break;
    case 1:
        // Each intensity step is 1 percent depth: v 95 gives 0.95, the initial depth.
        m_tremolo.setDepth(static_cast<float>(v) * 0.01f);
        efxmod::logPercent("INTENSITY", "", v, v);
        break;
    // Any other id in the table is accepted but changes nothing.
    default:
        break;
    }
}
