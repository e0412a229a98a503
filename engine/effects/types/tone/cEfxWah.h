#pragma once

#include "effects/insert/cEfx.h"
#include "effects/types/tone/cEfxSweepRange.h"
#include "instruments/dsp/cDspEnvelopeDetector.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"
#include "instruments/dsp/cDspStateVarFilter.h"

class cEfxPrm;

// Wah: a resonant state-variable filter per channel swept between a low and a high setting by
// an LFO (auto-wah), a pedal position (manual) or the input level through a gate (touch wah),
// mixed with the dry input by an equal-power balance.
class cEfxWah : public cEfx
{
public:
    static constexpr unsigned kType = 15;
    static constexpr int kPrmManualCc = 99;
    enum Mode { kModeLfo = 0, kModeManual = 1, kModeEnvelope = 2 };

    cEfxWah();
    ~cEfxWah() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    int getMode() const noexcept { return m_mode; }
    float getThreshold() const noexcept { return m_threshold; }
    float getEnvelope() const noexcept { return m_envelope; }
    bool isGateOpen() const noexcept { return m_gate != 0; }
    float getBaseTarget() const noexcept { return m_base.getTarget(); }
    float getWetTarget() const noexcept { return m_wet.getTarget(); }
    float getDryTarget() const noexcept { return m_dry.getTarget(); }

private:
    void updateSweep() noexcept;
    float coefficient(float seconds) const noexcept;

    cDspStateVarFilter m_left;
    cDspStateVarFilter m_right;
    cDspLfo m_lfo;
    cDspFade m_wet;
    cDspFade m_dry;
    cEfxSweepRange m_range;
    cDspFade m_base;
    cDspFade m_lfoDepth;
    int m_manual = 127;
    int m_mode = kModeLfo;
    int m_lfoCurve = 0;
    float m_threshold = 0.25f;
    float m_attack = 1.0f;
    float m_release = 1.0f;
    float m_envelope = 0.0f;
    float m_decay = 1.0f;
    cDspEnvelopeDetector m_detector;
    int m_gate = 0;
};
