#pragma once

#include "instruments/voice/cDspVoiceRate.h"

#include <cstdint>

// The interface of a voice LFO shape. One `process` is one tick; the voice ticks its LFOs once
// per engine block. Values run from -1 to 1 (bipolar) or 0 to 1 (unipolar).
class cDspVoiceLfoBase : public cDspVoiceRate
{
public:
    explicit cDspVoiceLfoBase(float rate) noexcept : cDspVoiceRate(rate) {}

    virtual void setFrequency(float hz) noexcept = 0;
    virtual void setDelay(float seconds) noexcept = 0;
    virtual void setFadeIn(float seconds) noexcept = 0;
    virtual void setBipolar(bool bipolar) noexcept = 0;
    virtual void reset() noexcept = 0;
    virtual float getValue() const noexcept = 0;
    virtual void process(float* out) noexcept = 0;
};

// What all six shapes share: the start delay, the fade-in and the polarity. A shape supplies
// its own advance; the tick around it is the same for every shape.
class cDspVoiceLfoShape : public cDspVoiceLfoBase
{
public:
    cDspVoiceLfoShape() noexcept;

    void setDelay(float seconds) noexcept override;
    void setFadeIn(float seconds) noexcept override;
    void setBipolar(bool bipolar) noexcept override { m_bipolar = bipolar; }
    float getValue() const noexcept override { return m_delayCounter < m_delayTicks ? 0.0f : m_value; }

    float m_phase = 0.0f;
    float m_value = 0.0f;
    uint32_t m_delayCounter = 0;
    uint32_t m_delayTicks = 0;
    float m_fadeProgress = 0.0f;
    float m_fadeStep = 1.0f;
    float m_step = 0.0f;
    bool m_bipolar = true;

protected:
    // The largest frequency a shape follows: half the tick rate. NaN and negative give 0.
    float limitFrequency(float hz) const noexcept;
    void resetCommon() noexcept;
    // One tick of the delay: false while the shape stays silent (out is then 0).
    bool passDelay(float* out) noexcept;
    // Polarity (unless the shape did it itself), fade-in, store and output.
    void finishTick(float v, bool applyPolarity, float* out) noexcept;
};

class cDspVoiceLfoTRI : public cDspVoiceLfoShape
{
public:
    void setFrequency(float hz) noexcept override;
    void reset() noexcept override;
    void process(float* out) noexcept override;

    float m_direction = 0.0f;
};

class cDspVoiceLfoSAW : public cDspVoiceLfoShape
{
public:
    void setFrequency(float hz) noexcept override;
    void reset() noexcept override { resetCommon(); }
    void process(float* out) noexcept override;
};

class cDspVoiceLfoSQUARE : public cDspVoiceLfoShape
{
public:
    void setFrequency(float hz) noexcept override;
    void reset() noexcept override { resetCommon(); }
    void process(float* out) noexcept override;
};

// Parabolic sine: each pass of the phase from -0.5 to 0.5 is half a period; the half-cycle
// count flips the sign of every other half.
class cDspVoiceLfoSINEF : public cDspVoiceLfoShape
{
public:
    void setFrequency(float hz) noexcept override;
    void reset() noexcept override { resetCommon(); }
    void process(float* out) noexcept override;

    uint32_t m_halfCycles = 0;
};

class cDspVoiceLfoSINE : public cDspVoiceLfoShape
{
public:
    void setFrequency(float hz) noexcept override;
    void reset() noexcept override { resetCommon(); }
    void process(float* out) noexcept override;
};

class cDspVoiceLfoNOISE : public cDspVoiceLfoShape
{
public:
    void setFrequency(float) noexcept override {}
    void reset() noexcept override { resetCommon(); }
    void process(float* out) noexcept override;

    uint32_t m_seed = 1;
};
