/*
 * Sets up and drives one chorus unit's pair of modulated delay lines. init gives both lines one
 * set-up that differs only in LFO phase. apply turns an already clamped step into settings for
 * both lines and logs it.
 */
#include "effects/types/modulation/cEfxChorusUnit.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "effects/types/modulation/EfxModulationPrm.h"

cEfxChorusUnit::cEfxChorusUnit() = default;

cEfxChorusUnit::~cEfxChorusUnit() = default;

void cEfxChorusUnit::init(const Setup& setup)
{
    cDspModDelayLineIntp* lines[2] = { &m_left, &m_right };
    // The two phases are all that separate the channels; with the chorus set-up the right line
    // runs half a cycle behind the left.
    const float phases[2] = { setup.leftPhase, setup.rightPhase };
    for (int k = 0; k < 2; ++k)
    {
        cDspModDelayLineIntp& line = *lines[k];
        line.setDryLevel(setup.dry);
        line.setWetLevel(setup.wet);
        line.setFeedback(setup.feedback);
        line.setMaxDelayTime(setup.bufferSeconds);
        line.setDelayTime(setup.delaySeconds);
        line.setDepth(setup.depthSeconds);
        line.setLfoRate(setup.lfoRate);
        line.setLfoType(setup.lfoType);
        line.setLfoPhase(phases[k]);
    }
}

void cEfxChorusUnit::clear() noexcept
{
    m_left.clear();
    m_right.clear();
}

void cEfxChorusUnit::balanceLevels(int v, float& dry, float& wet) noexcept
{
    // Equal-power pair. v 50 gives f 0.5, so dry and wet are both sin(pi/4), about 0.707. v 0
    // gives dry 1 and wet 0, and v 100 the reverse.
    const float f = static_cast<float>(v) / 100.0f;
    dry = std::sin((1.0f - f) * efxmod::kHalfPi);
    wet = std::sin(f * efxmod::kHalfPi);
}

// Both lines get the same pair, so balance never shifts the stereo image.
void cEfxChorusUnit::setLevels(float dry, float wet) noexcept
{
    m_left.setDryLevel(dry);
    m_left.setWetLevel(wet);
    m_right.setDryLevel(dry);
    m_right.setWetLevel(wet);
}

void cEfxChorusUnit::apply(Role role, int v, const char* suffix, float fullDepthSeconds) noexcept
{
    switch (role)
    {
    case kRate:
    {
        // Both lines share one rate, so the phase gap between them holds as the sweep runs.
        const float rate = efxmod::rateHz("RATE", suffix, v);
        m_left.setLfoRate(rate);
        m_right.setLfoRate(rate);
        break;
    }
    case kIntensity:
    {
        // Intensity is a percentage of the full swing. With a full depth of 0.02 s, v 50 gives a
        // depth of 0.01 s.
        const float depth = static_cast<float>(v) * 0.01f * fullDepthSeconds;
        m_left.setDepth(depth);
        m_right.setDepth(depth);
        efxmod::logPercent("DEPTH", suffix, v, v);
        break;
    }
    case kFeedback:
    {
        // Each step is 2 percent feedback, so v 25 gives 0.5. The log shows the percentage, not
        // the raw step.
        const float feedback = static_cast<float>(v) * 0.02f;
        m_left.setFeedback(feedback);
        m_right.setFeedback(feedback);
        efxmod::logPercent("FEEDBACK", suffix, v, 2 * v);
        break;
    }
    case kBalance:
    {
        float dry, wet;
        balanceLevels(v, dry, wet);
        setLevels(dry, wet);
        efxmod::logPercent("BALANCE", suffix, v, v);
        break;
    }
    case kPreDelay:
    {
        // The value is in milliseconds: v 7 sets 0.007 s, the chorus set-up's own delay.
        const float delay = static_cast<float>(v) / 1000.0f;
        m_left.setDelayTime(delay);
        m_right.setDelayTime(delay);
        cLog::getInstance().log(1, "EFX_PRM_PREDELAY%s: (%d) %.03f sec", suffix, v,
                                static_cast<double>(delay));
        break;
    }
    case kPhase:
        // Only the right line moves; the left keeps phase 0.
        m_right.setLfoPhase(efxmod::phaseRadians(suffix, v));
        break;
    }
}
