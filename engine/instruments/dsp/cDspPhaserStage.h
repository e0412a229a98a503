#pragma once

#include "instruments/dsp/cDspBase.h"
#include "instruments/dsp/cDspTable.h"

// First-order all-pass whose pole the user sweeps between two frequencies with a value 0..1.
class cDspPhaserStage : public cDspBase
{
public:
    cDspPhaserStage() noexcept;
    ~cDspPhaserStage() override;

    cDspPhaserStage(const cDspPhaserStage&) = default;
    cDspPhaserStage& operator=(const cDspPhaserStage&) = default;

    void setSweepRange(float lowHz, float highHz) noexcept;

    float process(float x, float sweep) noexcept
    {
        const float a = cDspTable::lookupPole(m_low + m_range * sweep);
        const float y = -a * x + m_s;
        m_s = x + a * y;
        return y;
    }

    void clear() noexcept { m_s = 0.0f; }
    // Called once per block: a decayed state goes to 0 before it turns subnormal.
    void flushTinyState() noexcept { m_s = flushTiny(m_s); }

    float getLow() const noexcept { return m_low; }
    float getHigh() const noexcept { return m_high; }
    float getRange() const noexcept { return m_range; }

private:
    float m_low = 0.0f;
    float m_high = 1.0f;
    float m_range = 1.0f;
    float m_s = 0.0f;
};
