/*
 * Declares the voice LFO, which holds one object per shape and forwards reset, getValue and
 * process to the one m_currentShape points at, while its setters keep a copy of each setting.
 * Copying is deleted because m_currentShape points into the object itself.
 */
#pragma once

#include "instruments/voice/cDspVoiceLfoBase.h"

// The voice's switchable LFO: six shapes, one current. Settings are kept here so that a shape
// switched in later takes them over.
class cDspVoiceLfo : public cDspVoiceLfoBase
{
public:
    enum Shape
    {
        kTriangle = 0,
        kSaw = 1,
        kSquare = 2,
        kFastSine = 3,
        kSine = 4,
        kNoise = 5
    };

    cDspVoiceLfo() noexcept;

    cDspVoiceLfo(const cDspVoiceLfo&) = delete;
    cDspVoiceLfo& operator=(const cDspVoiceLfo&) = delete;

    void setSampleRate(float rate) noexcept override;
    void setFrequency(float hz) noexcept override;
    void setDelay(float seconds) noexcept override;
    void setFadeIn(float seconds) noexcept override;
    void setBipolar(bool bipolar) noexcept override;
    void reset() noexcept override { m_currentShape->reset(); }
    float getValue() const noexcept override { return m_currentShape->getValue(); }
    void process(float* out) noexcept override { m_currentShape->process(out); }

    void setShape(int shape) noexcept;

    int m_shape = kTriangle;
    bool m_bipolar = true;
    float m_frequency = 1.0f;
    float m_delay = 0.0f;
    float m_fadeIn = 0.0f;
    cDspVoiceLfoTRI m_tri;
    cDspVoiceLfoSAW m_saw;
    cDspVoiceLfoSQUARE m_square;
    cDspVoiceLfoSINEF m_sinef;
    cDspVoiceLfoSINE m_sine;
    cDspVoiceLfoNOISE m_noise;
    // Always one of the six members above: m_tri until setShape picks another.
    cDspVoiceLfoBase* m_currentShape;
};
