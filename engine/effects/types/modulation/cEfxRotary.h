#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspCrossover.h"
#include "instruments/dsp/cDspLfo.h"
#include "instruments/dsp/cDspModDelayLineIntp.h"
#include "instruments/dsp/cDspModDelayLineSimple.h"

class cEfxPrm;

// Rotating-speaker simulation with a vibrato and chorus scanner in front: the mono sum is split
// at 800 Hz into a horn and a drum path, each played through two Doppler delays and two
// amplitude LFOs (one pair per output side) over its unmodulated signal. The rotors ramp
// linearly between their slow and fast speeds, or to standstill with the brake.
class cEfxRotary : public cEfx
{
public:
    static constexpr unsigned kType = 11;

    cEfxRotary();
    ~cEfxRotary() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    // Rotor tuning: slow speeds 20..100 rpm, fast 300..500 rpm; ramp times as value / 10 s with
    // the value in 2..150 (the deceleration value also sets the brake time).
    void setHornSlowRpm(float rpm) noexcept;
    void setDrumSlowRpm(float rpm) noexcept;
    void setHornFastRpm(float rpm) noexcept;
    void setDrumFastRpm(float rpm) noexcept;
    void setHornAccelTime(float value) noexcept;
    void setDrumAccelTime(float value) noexcept;
    void setHornDecelTime(float value) noexcept;
    void setDrumDecelTime(float value) noexcept;

    float getHornRate() const noexcept { return m_hornRate; }
    float getDrumRate() const noexcept { return m_drumRate; }
    float getHornTargetRate() const noexcept { return m_hornTarget; }
    float getDrumTargetRate() const noexcept { return m_drumTarget; }
    int getHornStepsLeft() const noexcept { return m_hornSteps; }
    int getDrumStepsLeft() const noexcept { return m_drumSteps; }
    float getHornModDepth() const noexcept { return m_hornModDepth; }
    float getHornDelayDepth() const noexcept { return m_hornDelayDepth; }

private:
    // One rotor's running ramp of rate, modulation depth and delay depth, stepped per block.
    struct Ramp
    {
        float rate;
        float modDepth;
        float delayDepth;
    };

    void updateRotorTargets() noexcept;
    void updateScanner() noexcept;
    void applyHorn() noexcept;
    void applyDrum() noexcept;

    int m_vibratoSwitch = 0;
    int m_vibratoType = 0;
    int m_speed = 0;
    int m_brake = 0;
    float m_hornSlow = 0.0f;
    float m_hornFast = 0.0f;
    float m_drumSlow = 0.0f;
    float m_drumFast = 0.0f;
    float m_hornTarget = 0.0f;
    float m_hornRightPhase = 0.0f;
    float m_hornDelayDepthTarget = 0.002f;
    float m_hornModDepthTarget = 0.6f;
    float m_hornPeakFrequency = 2000.0f;
    float m_hornPeakGain = 12.0f;
    float m_hornPeakQ = 2.0f;
    float m_drumTarget = 0.0f;
    float m_drumRightPhase = 0.0f;
    float m_drumDelayDepthTarget = 0.002f;
    float m_drumModDepthTarget = 0.4f;
    float m_hornRate = 0.0f;
    float m_drumRate = 0.0f;
    float m_hornRateStep = 0.0f;
    float m_drumRateStep = 0.0f;
    int m_hornSteps = 0;
    int m_drumSteps = 0;
    cDspModDelayLineIntp m_scanner;
    float m_hornAccel = 2.5f;
    float m_hornDecel = 1.5f;
    float m_hornBrake = 1.5f;
    float m_drumAccel = 9.0f;
    float m_drumDecel = 7.0f;
    float m_drumBrake = 7.0f;
    float m_hornModDepth = 0.0f;
    float m_drumModDepth = 0.0f;
    float m_hornDelayDepth = 0.0f;
    float m_drumDelayDepth = 0.0f;
    float m_hornModDepthStep = 0.0f;
    float m_drumModDepthStep = 0.0f;
    float m_hornDelayDepthStep = 0.0f;
    float m_drumDelayDepthStep = 0.0f;
    cDspCrossover m_crossover;
    cDspModDelayLineSimple m_hornDelayA;
    cDspModDelayLineSimple m_hornDelayB;
    cDspLfo m_hornModLeft;
    cDspLfo m_hornModRight;
    cDspLfo m_drumModLeft;
    cDspLfo m_drumModRight;
    cDspBiquadFilter m_hornPeak;
    cDspBiquadFilter m_hornLowPass;
    cDspBiquadFilter m_drumLowPass;
    cDspModDelayLineSimple m_drumDelayA;
    cDspModDelayLineSimple m_drumDelayB;
};
