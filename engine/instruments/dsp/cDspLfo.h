#pragma once

#include "instruments/dsp/cDspLfoBase.h"

// Per-sample LFO of eight switchable shapes: 0 saw, 1 triangle, 2 square, 3 sine, 4 fast sine,
// 5 super fast sine, 6 noise, 7 smooth sine. Mode 1 is unipolar (0..1), mode 0 bipolar (-1..1).
class cDspLfo : public cDspLfoBase
{
public:
    static constexpr int kShapeCount = 8;

    cDspLfo() noexcept;
    ~cDspLfo() override;

    // The current-shape pointer refers to this object's own shapes, so copies re-point it.
    cDspLfo(const cDspLfo& other) noexcept;
    cDspLfo& operator=(const cDspLfo& other) noexcept;

    void setType(int type) noexcept;
    int getType() const noexcept { return m_type; }

    void setSampleRate(float rate) noexcept override;
    void setUnipolar(int mode) noexcept override;
    void setFrequency(float frequency) noexcept override;
    void setPhase(float radians) noexcept override;
    void reset() noexcept override { m_current->reset(); }
    void process(float* out) noexcept override { m_current->process(out); }

    int getMode() const noexcept { return m_mode; }
    float getFrequency() const noexcept { return m_frequency; }
    float getPhase() const noexcept { return m_phase; }
    const cDspLfoBase* getCurrentShape() const noexcept { return m_current; }
    const cDspLfoBase* getShape(int index) const noexcept;

private:
    cDspLfoBase* shapeAt(int index) noexcept;
    int indexOf(const cDspLfoBase* shape) const noexcept;
    void selectShape(int type) noexcept;

    int m_type = 0;
    cDspLfoBase* m_current;
    int m_mode = 0;
    float m_frequency = 1.0f;
    float m_phase = 0.0f;
    cDspLfoSaw m_saw;
    cDspLfoTri m_tri;
    cDspLfoSquare m_square;
    cDspLfoSine m_sine;
    cDspLfoFastSine m_fastSine;
    cDspLfoSuperFastSine m_superFastSine;
    cDspLfoNoise m_noise;
    cDspLfoSmoothSine m_smoothSine;
};
