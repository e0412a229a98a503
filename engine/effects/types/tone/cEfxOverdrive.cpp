/*
 * Stereo overdrive: each channel passes an input filter, an arctangent clipper with ramped drive,
 * a normaliser and a ramped output level, then two tone filters and a low and a high shelf. setPrm
 * turns a K-Drive value into a drive factor and a level compensation and sets these as ramp
 * targets, so the three cDspFade objects glide over kRampSeconds instead of stepping. Shelf
 * settings are kept in fields, pushed to the left filter and then copied to the right. init must
 * run before processing. clear zeroes filter state and snaps the ramps to their targets.
 */
#include "effects/types/tone/cEfxOverdrive.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kRampSeconds = 0.052f;
constexpr float kQ = 0.707f;

// Drive breakpoints ("K-Drive" value, factor); linear between them.
constexpr struct
{
    int value;
    float drive;
} kDrivePoints[] = { { 1, 1.0f }, { 21, 5.0f }, { 61, 25.0f }, { 76, 40.0f },
                     { 89, 66.0f }, { 99, 96.0f }, { 100, 100.0f } };

// Indexed by K-Drive value minus 1, so value 1 reads 1.0 and value 50 reads 0.255.
constexpr float kCompensation[100] = {
    1.0f,   0.97f,  0.95f,  0.9f,   0.85f,  0.8f,   0.75f,  0.7f,   0.66f,  0.63f,
    0.6f,   0.58f,  0.56f,  0.54f,  0.52f,  0.5f,   0.48f,  0.46f,  0.44f,  0.42f,
    0.4f,   0.39f,  0.38f,  0.37f,  0.36f,  0.35f,  0.34f,  0.33f,  0.32f,  0.31f,
    0.3f,   0.3f,   0.295f, 0.295f, 0.29f,  0.29f,  0.285f, 0.285f, 0.28f,  0.28f,
    0.275f, 0.275f, 0.27f,  0.27f,  0.265f, 0.265f, 0.26f,  0.26f,  0.255f, 0.255f,
    0.25f,  0.25f,  0.247f, 0.247f, 0.243f, 0.243f, 0.24f,  0.24f,  0.237f, 0.237f,
    0.234f, 0.234f, 0.227f, 0.224f, 0.222f, 0.22f,  0.21f,  0.21f,  0.21f,  0.21f,
    0.21f,  0.21f,  0.21f,  0.21f,  0.21f,  0.21f,  0.21f,  0.21f,  0.21f,  0.21f,
    0.2f,   0.2f,   0.2f,   0.2f,   0.2f,   0.2f,   0.2f,   0.2f,   0.2f,   0.2f,
    0.2f,   0.19f,  0.19f,  0.19f,  0.19f,  0.19f,  0.19f,  0.19f,  0.19f,  0.19f,
};

constexpr float kLowShelfTable[] = { 80, 100, 120, 150, 200, 250, 300, 400 };
constexpr float kHighShelfTable[] = { 800, 1000, 1500, 2000, 3000, 4000, 6000, 8000 };

int clampDrive(int value) noexcept
{
    return value < 1 ? 1 : (value > 100 ? 100 : value);
}
}

cEfxOverdrive::cEfxOverdrive()
{
    setName("OVERDRIVE");
}

cEfxOverdrive::~cEfxOverdrive() = default;

const cEfxPrm* cEfxOverdrive::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

float cEfxOverdrive::driveOf(int value) noexcept
{
    // Clamping to 1..100 keeps v inside the breakpoint span, so the loop finds a segment for each
    // value. Value 1 gives 1.0, and value 100 falls in the last segment, giving 96 + 4 × 1 / 1 =
    // 100.
    const int v = clampDrive(value);
    for (size_t k = 1; k < sizeof(kDrivePoints) / sizeof(kDrivePoints[0]); ++k)
    {
        const auto& lo = kDrivePoints[k - 1];
        const auto& hi = kDrivePoints[k];
        if (v <= hi.value)
            return lo.drive + (hi.drive - lo.drive) * static_cast<float>(v - lo.value)
                                  / static_cast<float>(hi.value - lo.value);
    }
    return 100.0f;
}

float cEfxOverdrive::compensationOf(int value) noexcept
{
    return kCompensation[clampDrive(value) - 1];
}

void cEfxOverdrive::init()
{
    m_drive = 25.0f;
    m_level = 1.0f;
    m_compensation = 0.25f;
    m_inputLeft.setCoefficients(1, 12000.0f, kQ, 0.0f);
    m_inputRight.setCoefficients(1, 12000.0f, kQ, 0.0f);
    for (cDspBiquadFilter* f : { &m_toneLeft1, &m_toneRight1, &m_toneLeft2, &m_toneRight2 })
        f->setCoefficients(1, 5000.0f, kQ, 0.0f);
    m_levelRamp.setTime(kRampSeconds);
    // The level ramp starts at 0, so after init the output fades in to level × compensation.
    m_levelRamp.setStartValue(0.0f);
    m_levelRamp.setTarget(m_level * m_compensation);
    m_driveRamp.setTime(kRampSeconds);
    m_driveRamp.setTarget(m_drive);
    // Drive and normaliser start at their targets, so the first sample already uses the full drive
    // of 25.
    m_driveRamp.setStartValueToTarget();
    m_driveRamp.reset();
    m_normaliser.setTime(kRampSeconds);
    // Dividing by atan(drive) maps a full-scale input of 1 to an output of 1 before the level is
    // applied. With drive 25, atan(25) ≈ 1.531 and the factor is about 0.653.
    m_normaliser.setTarget(1.0f / std::atan(m_drive));
    m_normaliser.setStartValueToTarget();
    m_normaliser.reset();
    m_lowFrequency = 200.0f;
    m_lowGain = 0.0f;
    m_highFrequency = 1000.0f;
    m_highGain = 0.0f;
    updateLowShelf();
    updateHighShelf();
}

void cEfxOverdrive::updateLowShelf() noexcept
{
    m_lowShelfLeft.setCoefficients(7, m_lowFrequency, kQ, m_lowGain);
    m_lowShelfRight.copyCoefficients(m_lowShelfLeft);
}

void cEfxOverdrive::updateHighShelf() noexcept
{
    m_highShelfLeft.setCoefficients(8, m_highFrequency, kQ, m_highGain);
    m_highShelfRight.copyCoefficients(m_highShelfLeft);
}

void cEfxOverdrive::clear() noexcept
{
    for (cDspBiquadFilter* f : { &m_inputLeft, &m_inputRight, &m_toneLeft1, &m_toneRight1,
                                 &m_toneLeft2, &m_toneRight2 })
        f->reset();
    // Unlike init, clear snaps the level straight to its target, so no fade-in follows a clear.
    m_levelRamp.setStartValueToTarget();
    m_levelRamp.reset();
    for (cDspBiquadFilter* f : { &m_lowShelfLeft, &m_highShelfLeft, &m_lowShelfRight, &m_highShelfRight })
        f->reset();
    for (cDspFade* f : { &m_driveRamp, &m_normaliser })
    {
        f->setStartValueToTarget();
        f->reset();
    }
}

void cEfxOverdrive::process(const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float yL = m_inputLeft.process(inLeft[i]);
        const float yR = m_inputRight.process(inRight[i]);
        // Each ramp is ticked once per sample and its value is shared by both channels, which
        // keeps left and right drive and level in step.
        const float d = m_driveRamp.tick();
        const float n = m_normaliser.tick();
        const float cL = std::atan(yL * d);
        const float cR = std::atan(d * yR);
        const float g = m_levelRamp.tick();
        const float zL = cL * n * g;
        const float zR = cR * n * g;
        outLeft[i] = m_highShelfLeft.process(m_lowShelfLeft.process(m_toneLeft2.process(m_toneLeft1.process(zL))));
        outRight[i] = m_highShelfRight.process(m_lowShelfRight.process(m_toneRight2.process(m_toneRight1.process(zR))));
    }
}

void cEfxOverdrive::setPrm(int id, int value) noexcept
{
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    const int v = prm->clamp(value);
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case 0:
        // A drive change also moves the normaliser and the compensation, so the clipped peak stays
        // at unity while the level drops as drive rises. The level target is set as compensation ×
        // level here and in every other place it is set.
        m_drive = driveOf(v);
        m_driveRamp.setTarget(m_drive);
        m_normaliser.setTarget(1.0f / std::atan(m_drive));
        m_compensation = compensationOf(v);
        m_levelRamp.setTarget(m_compensation * m_level);
        log.log(1, "EFX_PRM_DRIVE: (%d) %.02f", v, static_cast<double>(m_drive));
        break;
    case 1:
        for (cDspBiquadFilter* f : { &m_toneLeft1, &m_toneRight1, &m_toneLeft2, &m_toneRight2 })
            f->setCoefficients(1, 100.0f * static_cast<float>(v), kQ, 0.0f);
        log.log(1, "EFX_PRM_TONE: (%d) %.02f Hz", v, 100.0 * v);
        break;
    case 2:
        // Level v percent becomes 0.01 × v, so 80 gives 0.8, which is then scaled by the current
        // compensation.
        m_level = 0.01f * static_cast<float>(v);
        m_levelRamp.setTarget(m_level * m_compensation);
        log.log(1, "EFX_PRM_LEVEL: (%d) %d %%", v, v);
        break;
    case 3:
        m_lowFrequency = kLowShelfTable[v];
        updateLowShelf();
        log.log(1, "EFX_PRM_LOWFREQ: (%d) %.02f Hz", v, static_cast<double>(m_lowFrequency));
        break;
    case 4:
        m_lowGain = static_cast<float>(v);
        updateLowShelf();
        log.log(1, "EFX_PRM_LOWGAIN: (%d) %d dB", v, v);
        break;
    case 5:
        m_highFrequency = kHighShelfTable[v];
        updateHighShelf();
        log.log(1, "EFX_PRM_HIGHFREQ: (%d) %.02f Hz", v, static_cast<double>(m_highFrequency));
        break;
    case 6:
        m_highGain = static_cast<float>(v);
        updateHighShelf();
        log.log(1, "EFX_PRM_HIGHGAIN: (%d) %d dB", v, v);
        break;
    default:
        break;
    }
}
