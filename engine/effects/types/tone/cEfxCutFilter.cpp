/*
 * Sweeps a pair of state-variable filters, one per channel, between the low and high frequency and
 * Q held by the sweep range. The position is set by the Manual value and smoothed by an 18 ms
 * fade. Each sample recomputes the coefficients once and copies them to the other three filters,
 * and the slope picks one stage or two in series.
 */
#include "effects/types/tone/cEfxCutFilter.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kPositionSeconds = 0.018f;

// Fourth power: most of the knob's travel stays near the low end, where the ear resolves more.
float positionOf(int manual) noexcept
{
    const float x = static_cast<float>(manual) / 127.0f;
    const float x2 = x * x;
    // 127 gives 1; 64 gives about 0.065.
    return x2 * x2;
}
}

cEfxCutFilter::cEfxCutFilter()
{
    setName("CUT FILTER");
}

cEfxCutFilter::~cEfxCutFilter() = default;

const cEfxPrm* cEfxCutFilter::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxCutFilter::init()
{
    m_range.init();
    m_position.setTime(kPositionSeconds);
    m_position.setTarget(0.0f);
    m_manual = 127;
    m_slope = 0;
    for (cDspStateVarFilter* f : { &m_first[0], &m_first[1], &m_second[0], &m_second[1] })
    {
        f->setType(0);
        f->setFrequency(m_range.getLowFrequency(), m_range.getLowQ());
    }
    // Manual 127 gives position 1, the high end of the range.
    m_position.setTarget(positionOf(m_manual));
}

void cEfxCutFilter::clear() noexcept
{
    for (cDspStateVarFilter* f : { &m_first[0], &m_first[1], &m_second[0], &m_second[1] })
        f->clear();
    // Moving the start to the target first makes the reset land on the current position instead of
    // sweeping to it.
    m_position.setStartValueToTarget();
    m_position.reset();
}

void cEfxCutFilter::process(const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float p = m_position.tick();
        m_first[0].setFrequency(m_range.frequencyAt(p), m_range.qAt(p));
        m_first[1].copyCoefficients(m_first[0]);
        m_second[0].copyCoefficients(m_first[0]);
        m_second[1].copyCoefficients(m_first[0]);
        const float a = m_first[0].process(inLeft[i]);
        const float b = m_first[1].process(inRight[i]);
        // Only slope 1 runs the second stages; any other value outputs the first stage alone.
        if (m_slope == 1)
        {
            outLeft[i] = m_second[0].process(a);
            outRight[i] = m_second[1].process(b);
        }
        else
        {
            outLeft[i] = a;
            outRight[i] = b;
        }
    }
}

void cEfxCutFilter::setManual(int value) noexcept
{
    m_manual = value;
    m_position.setTarget(positionOf(value));
}

void cEfxCutFilter::setPrm(int id, int value) noexcept
{
    cLog& log = cLog::getInstance();
    if (id == kPrmManualCc)
    {
        // The controller path bypasses the table and clamps to 0..127 itself.
        const int v = value < 0 ? 0 : (value > 127 ? 127 : value);
        setManual(v);
        log.log(1, "EFX_PRM_MANUALCC: (%d) %d", v, v);
        return;
    }
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    const int v = prm->clamp(value);
    switch (id)
    {
    case 0:
        setManual(v);
        log.log(1, "EFX_PRM_MANUAL: (%d) %d", v, v);
        break;
    case 1:
        m_slope = v;
        log.log(1, "EFX_PRM_FILTER_SLOPE: (%d) %d", v, v);
        break;
    case 2:
        for (cDspStateVarFilter* f : { &m_first[0], &m_first[1], &m_second[0], &m_second[1] })
            f->setType(v);
        log.log(1, "EFX_PRM_FILTER_TYPE: (%d) %d", v, v);
        break;
    default:
        // Ids past 2 that have a table entry go to the sweep range with the clamped value.
        m_range.setPrm(id, v);
        break;
    }
}
