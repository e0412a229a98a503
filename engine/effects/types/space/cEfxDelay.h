#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspDelayLineIntp.h"
#include "instruments/dsp/cDspFade.h"

class cEfxPrm;

// A delay with feedback per channel. Delay changes crossfade inside the lines, so the time can
// move while signal runs.
class cEfxDelay : public cEfx
{
public:
    static constexpr unsigned kType = 8;
    static constexpr float kBufferSeconds = 1.0f;
    static constexpr float kRampSeconds = 0.012f;

    cEfxDelay();
    ~cEfxDelay() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    bool restsOnSilence() const noexcept override { return true; }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;
    float getTailTime() const noexcept override;

    static const cEfxPrm* getPrm(int index);

    // Seconds for repeats of a delay D and feedback gain g to fall by 72 dB; |g| is taken
    // within 0.02..0.96 so no feedback still leaves one audible echo's tail.
    static float tailFor(float delaySeconds, float feedback) noexcept;
    // The shared parameter laws: a delay in ms (0..1000) set on a line, a feedback step (-48..48,
    // 2 % each) and a percentage (0..100) set as ramp targets. Each logs its line and returns the
    // clamped value.
    static int setDelayMs(cDspDelayLineIntp& line, int value, const char* logFormat) noexcept;
    static int setFeedback(cDspFade& ramp, int value) noexcept;
    static int setPercent(cDspFade& ramp, int value, const char* logFormat) noexcept;

    const cDspDelayLineIntp& getLine(int channel) const noexcept { return channel == 0 ? m_left : m_right; }
    float getFeedbackTarget() const noexcept { return m_feedback.getTarget(); }

protected:
    // cross: the feedback and the outputs swap channels (the cross delay).
    explicit cEfxDelay(bool cross);

private:
    bool m_cross;
    cDspDelayLineIntp m_left;
    cDspDelayLineIntp m_right;
    cDspFade m_feedback;
    cDspFade m_wet;
    cDspFade m_dry;
};
