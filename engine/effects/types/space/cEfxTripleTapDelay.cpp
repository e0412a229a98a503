/*
 * Three delay lines, left, right and centre, each feed back on themselves through one shared
 * feedback fade. The centre line is fed the sum of both inputs and is heard on both outputs. Every
 * gain is a fade with a 12 ms ramp, so parameter changes glide. Parameters use the delay effect's
 * shared laws, and the tail time follows the longest line.
 */
#include "effects/types/space/cEfxTripleTapDelay.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/space/cEfxDelay.h"

cEfxTripleTapDelay::cEfxTripleTapDelay()
{
    setName("TRIPLE TAP DELAY");
}

cEfxTripleTapDelay::~cEfxTripleTapDelay() = default;

const cEfxPrm* cEfxTripleTapDelay::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxTripleTapDelay::init()
{
    for (cDspDelayLineIntp* line : { &m_left, &m_right, &m_centre })
    {
        // The buffer holds 1 s, the longest time the millisecond law can set; the 1 s delay is
        // replaced below.
        line->setMaxDelayTime(cEfxDelay::kBufferSeconds);
        line->setDelayTime(cEfxDelay::kBufferSeconds);
    }
    for (cDspFade* f : { &m_feedback, &m_levelLeft, &m_levelRight, &m_levelCentre, &m_wet, &m_dry })
    {
        f->setTime(cEfxDelay::kRampSeconds);
        // Starting at 0, every gain ramps up from silence to the targets set below.
        f->setStartValue(0.0f);
    }
    m_left.setDelayTime(0.5f);
    m_right.setDelayTime(0.5f);
    m_centre.setDelayTime(0.25f);
    m_feedback.setTarget(0.33f);
    m_levelLeft.setTarget(0.5f);
    m_levelRight.setTarget(0.5f);
    m_levelCentre.setTarget(1.0f);
    m_wet.setTarget(0.9f);
    m_dry.setTarget(1.0f);
}

void cEfxTripleTapDelay::clear() noexcept
{
    for (cDspDelayLineIntp* line : { &m_left, &m_right, &m_centre })
        line->clear();
    for (cDspFade* f : { &m_feedback, &m_levelLeft, &m_levelRight, &m_levelCentre, &m_wet, &m_dry })
        f->reset();
}

void cEfxTripleTapDelay::process(const float* inLeft, const float* inRight, float* outLeft,
                                 float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float a = inLeft[i];
        const float b = inRight[i];
        // Each line is read before it is written, so the feedback added now uses the sample from
        // one delay time ago.
        const float dl = m_left.read();
        const float dr = m_right.read();
        const float dc = m_centre.read();
        const float g = m_feedback.tick();
        m_left.write(a + g * dl);
        m_right.write(b + g * dr);
        // The sum, not the mean: the centre carries both channels at full level.
        m_centre.write(a + b + g * dc);
        const float ll = m_levelLeft.tick();
        const float lr = m_levelRight.tick();
        const float lc = m_levelCentre.tick();
        const float w = m_wet.tick();
        const float d = m_dry.tick();
        // Each side hears its own tap and the centre tap, all scaled by wet; with the init levels
        // a centre echo reaches each side at 1.0 and a side echo at 0.5.
        outLeft[i] = d * a + w * (ll * dl + lc * dc);
        outRight[i] = d * b + w * (lr * dr + lc * dc);
    }
}

void cEfxTripleTapDelay::setPrm(int id, int value) noexcept
{
    switch (id)
    {
    case 0:
        // Milliseconds: 250 gives a 0.25 s delay on the left line.
        cEfxDelay::setDelayMs(m_left, value, "EFX_PRM_DELAYL: (%d) %.03f sec");
        break;
    case 1:
        cEfxDelay::setDelayMs(m_right, value, "EFX_PRM_DELAYR: (%d) %.03f sec");
        break;
    case 2:
        cEfxDelay::setDelayMs(m_centre, value, "EFX_PRM_DELAYC: (%d) %.03f sec");
        break;
    case 3:
        // One feedback gain serves all three lines.
        cEfxDelay::setFeedback(m_feedback, value);
        break;
    case 4:
        cEfxDelay::setPercent(m_levelLeft, value, "EFX_PRM_LEVELL: (%d) %d");
        break;
    case 5:
        cEfxDelay::setPercent(m_levelRight, value, "EFX_PRM_LEVELR: (%d) %d");
        break;
    case 6:
        cEfxDelay::setPercent(m_levelCentre, value, "EFX_PRM_LEVELC: (%d) %d");
        break;
    case 7:
        cEfxDelay::setPercent(m_wet, value, "EFX_PRM_WET: (%d) %d %%");
        break;
    case 8:
        cEfxDelay::setPercent(m_dry, value, "EFX_PRM_DRY: (%d) %d %%");
        break;
    default:
        break;
    }
}

float cEfxTripleTapDelay::getTailTime() const noexcept
{
    // Takes the largest of the three delay times with the feedback target, so a ramp still in
    // progress is already counted at its end value.
    float longest = m_left.getDelayTime();
    for (const cDspDelayLineIntp* line : { &m_right, &m_centre })
        longest = line->getDelayTime() > longest ? line->getDelayTime() : longest;
    return cEfxDelay::tailFor(longest, m_feedback.getTarget());
}
