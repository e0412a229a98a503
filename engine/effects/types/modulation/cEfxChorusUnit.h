#pragma once

#include "instruments/dsp/cDspModDelayLineIntp.h"

// One stereo chorus unit: a modulated delay line per channel, no coupling between them. The
// chorus, flanger and vibrato are one unit each; the multi and serial chorus hold two. The
// unit also owns the chorus parameter mapping, so every type converts and logs alike.
class cEfxChorusUnit
{
public:
    // The set-up a type gives its lines when it is created.
    struct Setup
    {
        float dry;
        float wet;
        float feedback;
        float bufferSeconds;
        float delaySeconds;
        float depthSeconds;
        float lfoRate;
        int lfoType;
        float leftPhase;
        float rightPhase;
    };

    static constexpr Setup kChorusSetup = { 0.707f, 0.707f, 0.0f, 0.13f, 0.007f, 0.005f, 0.6f, 1,
                                            0.0f, 3.14159265358979f };

    // The chorus parameters in table order; a type maps its ids onto these.
    enum Role
    {
        kRate = 0,
        kIntensity,
        kFeedback,
        kBalance,
        kPreDelay,
        kPhase,
    };

    cEfxChorusUnit();
    ~cEfxChorusUnit();

    cEfxChorusUnit(const cEfxChorusUnit&) = delete;
    cEfxChorusUnit& operator=(const cEfxChorusUnit&) = delete;

    // Allocates the two delay buffers.
    void init(const Setup& setup);
    void clear() noexcept;

    void process(float inLeft, float inRight, float& outLeft, float& outRight) noexcept
    {
        outLeft = m_left.process(inLeft);
        outRight = m_right.process(inRight);
    }

    // Applies an already clamped value and logs it; suffix tells the two units of a dual chorus
    // apart in the log ("" or "1", "2"). fullDepth is the delay swing of intensity 100.
    void apply(Role role, int v, const char* suffix, float fullDepthSeconds) noexcept;
    // Equal-power dry and wet levels of a balance value 0 to 100.
    static void balanceLevels(int v, float& dry, float& wet) noexcept;
    void setLevels(float dry, float wet) noexcept;

    cDspModDelayLineIntp& left() noexcept { return m_left; }
    cDspModDelayLineIntp& right() noexcept { return m_right; }

private:
    cDspModDelayLineIntp m_left;
    cDspModDelayLineIntp m_right;
};
