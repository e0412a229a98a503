/*
 * A stereo delay with feedback, wet and dry levels, each gliding through its own fade. Each
 * sample, both lines are read, the chosen taps are written back with feedback, and the same taps
 * are mixed with the dry input. In cross mode, each line is fed from the other and the outputs are
 * swapped. The protected helpers clamp and log values for subclasses. `getTailTime` estimates how
 * long the echoes last through `tailFor`.
 */
#include "effects/types/space/cEfxDelay.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

cEfxDelay::cEfxDelay() : cEfxDelay(false)
{
    setName("DELAY");
}

cEfxDelay::cEfxDelay(bool cross) : m_cross(cross) {}

cEfxDelay::~cEfxDelay() = default;

const cEfxPrm* cEfxDelay::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

// Estimates the time for the echoes to fall 72 dB. The feedback gain is clamped to 0.02–0.96, so
// zero or full feedback still gives a finite result. For example, 0.5 s with a gain of 0.2 loses
// about 13.98 dB per repeat, which takes about 5.15 repeats, or about 2.58 s.
float cEfxDelay::tailFor(float delaySeconds, float feedback) noexcept
{
    float g = std::fabs(feedback);
    g = g < 0.02f ? 0.02f : (g > 0.96f ? 0.96f : g);
    return delaySeconds * 72.0f / (-20.0f * std::log10(g));
}

int cEfxDelay::setDelayMs(cDspDelayLineIntp& line, int value, const char* logFormat) noexcept
{
    // Delay times are whole milliseconds from 0 to 1000. The clamped value is returned so callers
    // see what was applied.
    const int m = clampTo(value, 0, 1000);
    const float seconds = static_cast<float>(m) / 1000.0f;
    line.setDelayTime(seconds);
    cLog::getInstance().log(1, logFormat, m, static_cast<double>(seconds));
    return m;
}

int cEfxDelay::setFeedback(cDspFade& ramp, int value) noexcept
{
    const int f = clampTo(value, -48, 48);
    // Each step is 2 %, so 24 targets 0.48, and the ±48 clamp keeps the magnitude at or below
    // 0.96. Negative values invert the repeats.
    ramp.setTarget(static_cast<float>(f) * 0.02f);
    cLog::getInstance().log(1, "EFX_PRM_FEEDBACK: (%d) %d %%", f, 2 * f);
    return f;
}

int cEfxDelay::setPercent(cDspFade& ramp, int value, const char* logFormat) noexcept
{
    const int p = clampTo(value, 0, 100);
    ramp.setTarget(static_cast<float>(p) / 100.0f);
    cLog::getInstance().log(1, logFormat, p, p);
    return p;
}

// The buffer is sized for `kBufferSeconds` before any delay time is set. All fades start at 0, so
// the effect glides in to its default targets instead of jumping.
void cEfxDelay::init()
{
    for (cDspDelayLineIntp* line : { &m_left, &m_right })
    {
        line->setMaxDelayTime(kBufferSeconds);
        line->setDelayTime(kBufferSeconds);
    }
    for (cDspFade* f : { &m_feedback, &m_wet, &m_dry })
    {
        f->setTime(kRampSeconds);
        f->setStartValue(0.0f);
    }
    m_left.setDelayTime(0.5f);
    m_right.setDelayTime(0.5f);
    m_feedback.setTarget(0.2f);
    m_wet.setTarget(0.9f);
    m_dry.setTarget(1.0f);
}

void cEfxDelay::clear() noexcept
{
    m_left.clear();
    m_right.clear();
    for (cDspFade* f : { &m_feedback, &m_wet, &m_dry })
        f->reset();
}

void cEfxDelay::process(const float* inLeft, const float* inRight, float* outLeft,
                        float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float a = inLeft[i];
        const float b = inRight[i];
        // Both taps are read before either write, so in cross mode each line's feedback comes from
        // the other line's output for the same sample.
        const float dl = m_left.read();
        const float dr = m_right.read();
        const float g = m_feedback.tick();
        // The cross delay feeds each line from the other and swaps the outputs.
        const float backLeft = m_cross ? dr : dl;
        const float backRight = m_cross ? dl : dr;
        m_left.write(a + g * backLeft);
        m_right.write(b + g * backRight);
        const float w = m_wet.tick();
        const float d = m_dry.tick();
        outLeft[i] = d * a + w * backLeft;
        outRight[i] = d * b + w * backRight;
    }
}

void cEfxDelay::setPrm(int id, int value) noexcept
{
    switch (id)
    {
    case 0:
        setDelayMs(m_left, value, "EFX_PRM_DELAYL: (%d) %.03f sec");
        break;
    case 1:
        setDelayMs(m_right, value, "EFX_PRM_DELAYR: (%d) %.03f sec");
        break;
    case 2:
        setFeedback(m_feedback, value);
        break;
    case 3:
        setPercent(m_wet, value, "EFX_PRM_WET: (%d) %d %%");
        break;
    case 4:
        setPercent(m_dry, value, "EFX_PRM_DRY: (%d) %d %%");
        break;
    default:
        break;
    }
}

float cEfxDelay::getTailTime() const noexcept
{
    // The longer of the two delays gives the more cautious tail estimate. The feedback target is
    // used rather than its current faded value.
    const float l = m_left.getDelayTime();
    const float r = m_right.getDelayTime();
    return tailFor(l > r ? l : r, m_feedback.getTarget());
}
