/*
 * Each call to process takes one sample. It forms the notch, high, band, low and peak outputs from
 * the input and the previous states, then returns the selected one. setFrequency in the .cpp sets
 * f and damping. copyCoefficients copies them from another instance and leaves the filter state
 * untouched.
 */
#pragma once

#include "instruments/dsp/cDspBase.h"

// Chamberlin state-variable filter with a selectable output: 0 low, 1 high, 2 band, 3 peak,
// 4 notch (any other value band).
class cDspStateVarFilter : public cDspBase
{
public:
    cDspStateVarFilter() noexcept;
    ~cDspStateVarFilter() override;

    cDspStateVarFilter(const cDspStateVarFilter&) = default;
    cDspStateVarFilter& operator=(const cDspStateVarFilter&) = default;

    void setFrequency(float frequency, float q) noexcept;
    void setType(int type) noexcept;

    float process(float x) noexcept
    {
        // The order matters: band integrates the new high, low integrates the new band, and notch
        // uses last sample's band.
        m_notch = x - m_damping * m_band;
        m_high = m_notch - m_low;
        m_band = m_band + m_f * m_high;
        m_low = m_low + m_f * m_band;
        m_peak = m_low - m_high;
        switch (m_outputType)
        {
        case 0: return m_low;
        case 1: return m_high;
        case 3: return m_peak;
        case 4: return m_notch;
        default: return m_band;
        }
    }

    // Sharing coefficients this way lets one setFrequency serve several filters, for example one
    // per channel.
    void copyCoefficients(const cDspStateVarFilter& other) noexcept
    {
        m_f = other.m_f;
        m_damping = other.m_damping;
    }

    // Clearing the states leaves the coefficients and output type as they are.
    void clear() noexcept { m_notch = m_high = m_band = m_low = m_peak = 0.0f; }

    float getF() const noexcept { return m_f; }
    float getDamping() const noexcept { return m_damping; }

private:
    float m_f = 0.1f;
    float m_damping = 1.0f;
    float m_notch = 0.0f;
    float m_high = 0.0f;
    float m_band = 0.0f;
    float m_low = 0.0f;
    float m_peak = 0.0f;
    int m_outputType = 2;
};
