#pragma once

// The sweep of the cut filter and the wah: cutoff and Q move from a low to a high setting as a
// position runs from 0 to 1. The ranges are kept so the per-sample code only multiplies and adds.
class cEfxSweepRange
{
public:
    // Parameter ids the two effects share: 3 low and 4 high frequency (value x 100 Hz, 1..100),
    // 5 low and 6 high Q (value x 0.1, 5..100).
    static constexpr int kPrmLowFreq = 3;
    static constexpr int kPrmHighFreq = 4;
    static constexpr int kPrmLowQ = 5;
    static constexpr int kPrmHighQ = 6;

    cEfxSweepRange() noexcept;

    // 500 to 2500 Hz at Q 3.3.
    void init() noexcept;
    // Applies and logs one of the ids above; false for any other id.
    bool setPrm(int id, int value) noexcept;

    float frequencyAt(float position) const noexcept { return position * m_frequencyRange + m_lowFrequency; }
    float qAt(float position) const noexcept { return position * m_qRange + m_lowQ; }

    float getLowFrequency() const noexcept { return m_lowFrequency; }
    float getHighFrequency() const noexcept { return m_highFrequency; }
    float getLowQ() const noexcept { return m_lowQ; }
    float getHighQ() const noexcept { return m_highQ; }

private:
    float m_lowQ = 3.3f;
    float m_highQ = 3.3f;
    float m_qRange = 0.0f;
    float m_lowFrequency = 500.0f;
    float m_highFrequency = 2500.0f;
    float m_frequencyRange = 2000.0f;
};
