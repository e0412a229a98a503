/*
 * Holds the low and high cutoff and Q of a filter sweep together with their differences, set from
 * integer parameter values that setPrm clamps itself.
 */
#include "effects/types/tone/cEfxSweepRange.h"

#include "core/runtime/cLog.h"

namespace
{
int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

cEfxSweepRange::cEfxSweepRange() noexcept = default;

void cEfxSweepRange::init() noexcept
{
    m_lowFrequency = 500.0f;
    m_highFrequency = 2500.0f;
    m_frequencyRange = 2000.0f;
    m_lowQ = 3.3f;
    m_highQ = 3.3f;
    m_qRange = 0.0f;
}

bool cEfxSweepRange::setPrm(int id, int value) noexcept
{
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case kPrmLowFreq:
    case kPrmHighFreq:
    {
        // Values 1..100 map to 100..10000 Hz, so 25 gives 2500 Hz. A change to either endpoint
        // recomputes the range, so frequencyAt(1) equals the high setting.
        const int v = clampTo(value, 1, 100);
        const float hz = 100.0f * static_cast<float>(v);
        if (id == kPrmLowFreq)
        {
            m_lowFrequency = hz;
            log.log(1, "EFX_PRM_FILTER_LOW_FREQ: (%d) %.02f Hz", v, static_cast<double>(hz));
        }
        else
        {
            m_highFrequency = hz;
            log.log(1, "EFX_PRM_FILTER_HIGH_FREQ: (%d) %.02f Hz", v, static_cast<double>(hz));
        }
        // A negative range is allowed: the sweep then runs downward.
        m_frequencyRange = m_highFrequency - m_lowFrequency;
        return true;
    }
    case kPrmLowQ:
    case kPrmHighQ:
    {
        // Q values 5..100 map to 0.5..10.0, so 33 gives 3.3.
        const int v = clampTo(value, 5, 100);
        const float q = 0.1f * static_cast<float>(v);
        if (id == kPrmLowQ)
        {
            m_lowQ = q;
            log.log(1, "EFX_PRM_FILTER_LOW_Q: (%d) %.02f", v, static_cast<double>(q));
        }
        else
        {
            m_highQ = q;
            log.log(1, "EFX_PRM_FILTER_HIGH_Q: (%d) %.02f", v, static_cast<double>(q));
        }
        m_qRange = m_highQ - m_lowQ;
        return true;
    }
    default:
        // Returning false tells the caller the id is not a sweep parameter, and nothing is changed
        // or logged.
        return false;
    }
}
