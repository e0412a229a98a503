/*
 * Multiplies both channels by one bipolar carrier LFO, scaled by a smoothed level. init must run
 * first to set the carrier's starting frequency and the level fade, and clear resets both.
 */
#include "effects/types/modulation/cEfxRingModulator.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

cEfxRingModulator::cEfxRingModulator()
{
    setName("RING MODULATOR");
}

cEfxRingModulator::~cEfxRingModulator() = default;

const cEfxPrm* cEfxRingModulator::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxRingModulator::init()
{
    // 500 Hz until a speed arrives, above the parameter's own range.
    m_carrier.setType(4);
    m_carrier.setFrequency(500.0f);
    // A bipolar carrier makes the gain swing through zero and flip sign, instead of only dipping.
    m_carrier.setUnipolar(0);
    m_carrier.setPhase(0.0f);
    // The level fades in from 0 to full over 0.012 s, so the effect does not start with a step.
    m_level.setTime(0.012f);
    m_level.setStartValue(0.0f);
    m_level.setTarget(1.0f);
}

void cEfxRingModulator::clear() noexcept
{
    m_carrier.reset();
    m_level.reset();
}

void cEfxRingModulator::process(const float* inLeft, const float* inRight, float* outLeft,
                                float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float m;
        m_carrier.process(&m);
        // Both channels share one gain per sample, so the stereo image is kept.
        const float g = m * m_level.tick();
        outLeft[i] = inLeft[i] * g;
        outRight[i] = inRight[i] * g;
    }
}

void cEfxRingModulator::setPrm(int id, int value) noexcept
{
    int v;
    if (!efxmod::clampedValue(kType, id, value, v))
        return;
    switch (id)
    {
    case 0:
        // Whole hertz, no scaling: the carrier sits in the audio range.
        m_carrier.setFrequency(static_cast<float>(v));
        efxmod::logHz("RATE", "", v, static_cast<float>(v));
        break;
    case 1:
        // Depth 100 gives full carrier level. Depth 0 gives a gain of zero, which silences the
        // output rather than passing the dry signal.
        m_level.setTarget(static_cast<float>(v) / 100.0f);
        efxmod::logPercent("DEPTH", "", v, v);
        break;
    default:
        break;
    }
}
