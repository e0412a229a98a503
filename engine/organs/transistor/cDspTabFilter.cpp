/*
 * Builds one tab's filter chain from stage tables and resets it. setup packs the used stages to
 * the front, so an unused entry can sit anywhere; the tab starts silent with its switch gain at 0
 * until setSwitch. setBiquad's index counts packed biquads only, and reset clears the filters but
 * leaves the switch fade alone.
 */
#include "organs/transistor/cDspTabFilter.h"

void cDspTabFilter::setup(const Stage (&biquads)[kMaxStages], const Stage (&firstOrders)[kMaxStages],
                          float mixGain) noexcept
{
    m_biquadCount = 0;
    m_firstOrderCount = 0;
    for (const Stage& stage : biquads)
        if (stage.type != 0)
            m_biquads[m_biquadCount++].setCoefficients(stage.type, stage.frequency, stage.q, stage.gainDb);
    for (const Stage& stage : firstOrders)
        if (stage.type != 0)
            m_firstOrders[m_firstOrderCount++].setCoefficients(stage.type, stage.frequency, 0.0f);
    m_mixGain = mixGain;
    m_gain.setTime(0.025f);
    m_gain.setStartValue(0.0f);
    m_gain.setTarget(0.0f);
}

void cDspTabFilter::setBiquad(int index, const Stage& stage) noexcept
{
    if (index >= 0 && index < m_biquadCount)
        m_biquads[index].setCoefficients(stage.type, stage.frequency, stage.q, stage.gainDb);
}

void cDspTabFilter::reset() noexcept
{
    for (int i = 0; i < m_biquadCount; ++i)
        m_biquads[i].reset();
    for (int i = 0; i < m_firstOrderCount; ++i)
        m_firstOrders[i].reset();
}
