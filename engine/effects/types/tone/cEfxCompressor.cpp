/*
 * Rectifies each channel, optionally takes the louder of the two for both, scales it by the
 * detector factor and runs it through one envelope detector per channel. The envelope is turned
 * into dB and mapped through a static curve with threshold, ratio and an optional soft knee. The
 * result is turned back into a linear gain that, with the make-up gain, scales the input. The knee
 * width depends on the threshold, so both of their setters recompute it.
 */
#include "effects/types/tone/cEfxCompressor.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kRatios[] = { 1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 3.0f, 4.0f, 5.0f,
                              6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 40.0f };
// The rectified sample times this reads a sine's peak as its RMS level.
constexpr float kDetectorScale = 1.414f;
}

cEfxCompressor::cEfxCompressor()
{
    setName("COMPRESSOR");
}

cEfxCompressor::~cEfxCompressor() = default;

const cEfxPrm* cEfxCompressor::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

float cEfxCompressor::ratioOf(int value) noexcept
{
    // 17 entries: 7 gives 4.0, and anything above 16 gives 40.
    const int last = static_cast<int>(sizeof(kRatios) / sizeof(kRatios[0])) - 1;
    return kRatios[value < 0 ? 0 : (value > last ? last : value)];
}

void cEfxCompressor::init()
{
    for (cDspEnvelopeDetector* d : { &m_left, &m_right })
    {
        d->setAttackTime(0.01f);
        d->setReleaseTime(0.07f);
    }
    m_threshold = -20.0f;
    m_ratio = 4.0f;
    m_kneeWidth = 0.0f;
    m_kneeFraction = 0.0f;
    m_makeup = 1.0f;
    m_link = 1;
}

void cEfxCompressor::clear() noexcept
{
    m_left.clear();
    m_right.clear();
}

// The knee is the given fraction of the threshold's depth below full scale wide, so its upper
// end never passes 0 dB and a threshold at 0 dB always has a hard knee.
void cEfxCompressor::updateKnee() noexcept
{
    // Threshold -20 with knee value 5 (fraction 0.5) gives a 10 dB knee from -25 to -15 dB.
    m_kneeWidth = -m_kneeFraction * m_threshold;
}

float cEfxCompressor::gainDbFor(float levelDb) const noexcept
{
    // Threshold -20 and ratio 4 give slope 0.75: a level of -8 dB gets 0.75 * (-12) = -9 dB, so it
    // leaves at -17 dB.
    const float slope = 1.0f - 1.0f / m_ratio;
    const float w = m_kneeWidth;
    const float t = m_threshold;
    if (w > 0.0f && levelDb > t - 0.5f * w && levelDb < t + 0.5f * w)
    {
        const float over = levelDb - (t - 0.5f * w);
        // Quadratic inside the knee, meeting the straight line at its top end: with width 10 and
        // slope 0.75, -15 dB gives -0.75 * 100 / 20 = -3.75 dB, the same as 0.75 * (-20 + 15).
        return -slope * over * over / (2.0f * w);
    }
    return levelDb > t ? slope * (t - levelDb) : 0.0f;
}

float cEfxCompressor::gainFor(float level) const noexcept
{
    // Silence and levels below the knee need no logarithm.
    if (!(level > 0.0f) || m_ratio <= 1.0f)
        return 1.0f;
    const float levelDb = 20.0f * std::log10(level);
    if (levelDb <= m_threshold - 0.5f * m_kneeWidth)
        return 1.0f;
    return std::pow(10.0f, gainDbFor(levelDb) / 20.0f);
}

void cEfxCompressor::process(const float* inLeft, const float* inRight, float* outLeft,
                             float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float aL = std::fabs(inLeft[i]);
        float aR = std::fabs(inRight[i]);
        if (m_link != 0)
            aL = aR = aL > aR ? aL : aR;
        const float dL = m_left.process(aL * kDetectorScale);
        const float dR = m_right.process(aR * kDetectorScale);
        const float gL = gainFor(dL);
        const float gR = gainFor(dR);
        outLeft[i] = gL * inLeft[i] * m_makeup;
        outRight[i] = gR * inRight[i] * m_makeup;
    }
}

void cEfxCompressor::setPrm(int id, int value) noexcept
{
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    const int v = prm->clamp(value);
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case 0:
        log.log(1, "EFX_PRM_THRESHOLD: (%d) %d dB", v, v);
        m_threshold = static_cast<float>(v);
        updateKnee();
        break;
    case 1:
        log.log(1, "EFX_PRM_RATIO: (%d) %d", v, v);
        m_ratio = ratioOf(v);
        break;
    case 2:
    {
        log.log(1, "EFX_PRM_KNEE_WIDTH: (%d) %f", v, 0.1 * v);
        // Knee values of 10 or more give fraction 1, a knee as wide as the threshold is deep.
        const float k = 0.1f * static_cast<float>(v);
        m_kneeFraction = k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
        updateKnee();
        break;
    }
    case 3:
        log.log(1, "EFX_PRM_ATTACK_TIME: (%d) %.03f sec", v, v / 1000.0);
        m_left.setAttackTime(static_cast<float>(v) / 1000.0f);
        m_right.setAttackTime(static_cast<float>(v) / 1000.0f);
        break;
    case 4:
        log.log(1, "EFX_PRM_RELEASE_TIME: (%d) %.03f sec", v, v / 1000.0);
        m_left.setReleaseTime(static_cast<float>(v) / 1000.0f);
        m_right.setReleaseTime(static_cast<float>(v) / 1000.0f);
        break;
    case 5:
        log.log(1, "EFX_PRM_MAKEUP_GAIN: (%d) %d dB", v, v);
        // dB to linear: 6 gives about 2.0.
        m_makeup = std::pow(10.0f, static_cast<float>(v) / 20.0f);
        break;
    case 6:
        log.log(1, "EFX_PRM_STEREOLINK: (%d) %d", v, v);
        m_link = static_cast<uint8_t>(v);
        break;
    default:
        break;
    }
}
