/*
 * Runs a separate tremolo on each channel. There are two unipolar LFOs at one shared rate and a
 * shared depth fade. The right LFO starts a quarter cycle from the left by default, and parameter
 * 2 can reset that offset. Each sample, the depth is ticked once and applied to both LFO values,
 * so the channels dip at different moments and the level appears to move between them.
 */
#include "effects/types/modulation/cEfxTremoloPan.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

cEfxTremoloPan::cEfxTremoloPan()
{
    setName("TREMOLO-PAN");
}

cEfxTremoloPan::~cEfxTremoloPan() = default;

const cEfxPrm* cEfxTremoloPan::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxTremoloPan::init()
{
    // Only the right LFO gets an offset; parameter 2 later changes only its phase, so the left LFO
    // stays the reference.
    const float phases[2] = { 0.0f, efxmod::kHalfPi };
    cDspLfo* lfos[2] = { &m_left, &m_right };
    for (int k = 0; k < 2; ++k)
    {
        lfos[k]->setType(5);
        lfos[k]->setFrequency(4.0f);
        lfos[k]->setUnipolar(1);
        lfos[k]->setPhase(phases[k]);
    }
    m_depth.setTime(0.022f);
    m_depth.setStartValue(0.0f);
}

void cEfxTremoloPan::clear() noexcept
{
    m_left.reset();
    m_right.reset();
    m_depth.reset();
}

void cEfxTremoloPan::process(const float* inLeft, const float* inRight, float* outLeft,
                             float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float d = m_depth.tick();
        float mLeft, mRight;
        m_left.process(&mLeft);
        m_right.process(&mRight);
        // Each channel's gain is 1 minus depth times its own LFO value. With depth 1, a channel
        // can fall to silence while the other is still at full level.
        outLeft[i] = inLeft[i] * (1.0f - d * mLeft);
        outRight[i] = inRight[i] * (1.0f - d * mRight);
    }
}

void cEfxTremoloPan::setPrm(int id, int value) noexcept
{
    int v;
    if (!efxmod::clampedValue(kType, id, value, v))
        return;
    switch (id)
    {
    case 0:
    {
        // Both LFOs take the same rate, so the phase offset between them stays fixed.
        const float rate = efxmod::rateHz("SPEED", "", v);
        m_left.setFrequency(rate);
        m_right.setFrequency(rate);
        break;
    }
    case 1:
        m_depth.setTarget(static_cast<float>(v) * 0.01f);
        efxmod::logPercent("INTENSITY", "", v, v);
        break;
    case 2:
        m_right.setPhase(efxmod::phaseRadians("", v));
        break;
    default:
        break;
    }
}
