/*
 * Wah effect that, per sample, builds a sweep position from a ramped LFO depth, a ramped base
 * offset and a gated envelope. It retunes the left state-variable filter through cEfxSweepRange,
 * copies it to the right, and mixes filtered and dry input with ramped gains. The mode set through
 * setPrm decides, via updateSweep, which sources are active, and envelope mode also runs the level
 * detector and gate. init must run before processing, and m_wet's sample rate sets the one-pole
 * coefficients.
 */
#include "effects/types/tone/cEfxWah.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kSweepSeconds = 0.018f;
constexpr float kMixSeconds = 0.03f;
constexpr float kHalfPi = 1.5707963267948966f;
// Peak of a sine from its rectified sample, so a threshold reads as a sine's level.
constexpr float kPeakScale = 1.414f;

float absOf(float x) noexcept { return x < 0.0f ? -x : x; }
}

cEfxWah::cEfxWah()
{
    setName("WAH");
}

cEfxWah::~cEfxWah() = default;

const cEfxPrm* cEfxWah::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

// Converts a time in seconds to a one-pole coefficient at m_wet's sample rate.
float cEfxWah::coefficient(float seconds) const noexcept
{
    return cDspFade::coefficientFor(seconds, m_wet.getSampleRate(), 43.8f);
}

void cEfxWah::init()
{
    m_range.init();
    m_mode = kModeLfo;
    m_lfoCurve = 0;
    m_lfoDepth.setTime(kSweepSeconds);
    m_lfoDepth.setTarget(1.0f);
    m_base.setTime(kSweepSeconds);
    m_base.setTarget(0.0f);
    m_manual = 127;
    for (cDspStateVarFilter* f : { &m_left, &m_right })
    {
        f->setType(2);
        f->setFrequency(m_range.getLowFrequency(), m_range.getLowQ());
    }
    m_lfo.setType(1);
    m_lfo.setFrequency(1.0f);
    m_lfo.setUnipolar(1);
    m_lfo.setPhase(0.0f);
    m_wet.setTarget(1.0f);
    m_dry.setTarget(0.0f);
    m_wet.setTime(kMixSeconds);
    m_dry.setTime(kMixSeconds);
    // The default gate threshold is -12 dB, about 0.251 linear.
    m_threshold = std::pow(10.0f, -12.0f / 20.0f);
    m_envelope = 0.0f;
    m_gate = 0;
    m_attack = coefficient(0.05f);
    m_decay = coefficient(0.05f);
    m_release = coefficient(0.25f);
    m_detector.setAttackTime(0.01f);
    m_detector.setReleaseTime(0.05f);
}

void cEfxWah::clear() noexcept
{
    m_left.clear();
    m_right.clear();
    m_lfo.reset();
    for (cDspFade* f : { &m_wet, &m_dry, &m_lfoDepth, &m_base })
    {
        f->setStartValueToTarget();
        f->reset();
    }
    m_envelope = 0.0f;
    m_gate = 0;
    m_detector.clear();
}

void cEfxWah::updateSweep() noexcept
{
    // Must run after m_mode or m_manual changes. Any mode other than LFO and manual, including
    // envelope, zeroes both targets, so only the envelope moves the filter.
    switch (m_mode)
    {
    case kModeLfo:
        m_base.setTarget(0.0f);
        m_lfoDepth.setTarget(1.0f);
        break;
    case kModeManual:
    {
        // Squaring makes the pedal travel non-linear: manual 64 gives x ≈ 0.504 and a base of
        // about 0.254.
        const float x = static_cast<float>(m_manual) / 127.0f;
        m_base.setTarget(x * x);
        m_lfoDepth.setTarget(0.0f);
        break;
    }
    default:
        m_base.setTarget(0.0f);
        m_lfoDepth.setTarget(0.0f);
        break;
    }
}

void cEfxWah::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float x;
        m_lfo.process(&x);
        // Curve 1 squares the LFO output before it is scaled by the depth.
        if (m_lfoCurve == 1)
            x *= x;

        if (m_mode == kModeEnvelope)
        {
            const float a = absOf(inLeft[i]);
            const float b = absOf(inRight[i]);
            // The louder of the two rectified channels feeds the detector.
            const float level = m_detector.process((a > b ? a : b) * kPeakScale);
            // 6 dB of hysteresis keeps the gate from chattering on a decaying note.
            if (m_gate == 0)
                m_gate = level > m_threshold ? 1 : 0;
            else if (m_threshold * 0.5f > level)
                m_gate = 0;
            // The envelope moves one-pole toward 1 at the attack rate while the gate is open, and
            // toward 0 at the release rate while it is closed.
            m_envelope += ((m_gate != 0 ? 1.0f : 0.0f) - m_envelope) * (m_gate != 0 ? m_attack : m_release);
        }
        else
        {
            // Outside envelope mode the detector is still fed, but with zero, and the gate is held
            // closed.
            m_detector.process(0.0f);
            m_gate = 0;
            m_envelope += (0.0f - m_envelope) * m_decay;
        }

        const float o = m_base.tick();
        const float d = m_lfoDepth.tick();
        // The position sums LFO × depth, base and envelope, and frequency and Q follow it linearly
        // between the low and high settings.
        const float s = d * x + o + m_envelope;
        m_left.setFrequency(m_range.frequencyAt(s), m_range.qAt(s));
        m_right.copyCoefficients(m_left);
        const float fL = m_left.process(inLeft[i]);
        const float fR = m_right.process(inRight[i]);
        const float w = m_wet.tick();
        const float g = m_dry.tick();
        outLeft[i] = inLeft[i] * g + fL * w;
        outRight[i] = inRight[i] * g + fR * w;
    }
}

void cEfxWah::setPrm(int id, int value) noexcept
{
    cLog& log = cLog::getInstance();
    // The manual CC id bypasses the parameter table and is clamped to 0..127 here.
    if (id == kPrmManualCc)
    {
        const int v = value < 0 ? 0 : (value > 127 ? 127 : value);
        m_manual = v;
        updateSweep();
        log.log(1, "EFX_PRM_MANUALCC: (%d) %d", v, v);
        return;
    }
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    const int v = prm->clamp(value);
    switch (id)
    {
    case 0:
        m_mode = v;
        updateSweep();
        log.log(1, "EFX_PRM_MODE: (%d) %d", v, v);
        break;
    case 1:
        m_manual = v;
        updateSweep();
        log.log(1, "EFX_PRM_MANUAL: (%d) %d", v, v);
        break;
    case 2:
        m_left.setType(v);
        m_right.setType(v);
        log.log(1, "EFX_PRM_FILTER_TYPE: (%d) %d", v, v);
        break;
    case 7:
        m_lfo.setFrequency(0.05f * static_cast<float>(v));
        log.log(1, "EFX_PRM_LFO_RATE: (%d) %.02f Hz", v, 0.05 * v);
        break;
    case 8:
        m_lfoCurve = v;
        break;
    case 9:
    {
        // Equal-power balance: b = 0.5 gives dry and wet of about 0.707 each, and b = 0 gives dry
        // 1 and wet 0.
        const float b = static_cast<float>(v) / 100.0f;
        m_dry.setTarget(std::sin((1.0f - b) * kHalfPi));
        m_wet.setTarget(std::sin(b * kHalfPi));
        log.log(1, "EFX_PRM_BALANCE: (%d) %d %%", v, v);
        break;
    }
    case 10:
        log.log(1, "EFX_PRM_ENV_THRESHOLD: (%d) %d dB", v, v);
        // A threshold of v dB becomes 10^(v/20), so -12 gives about 0.251.
        m_threshold = std::pow(10.0f, static_cast<float>(v) / 20.0f);
        break;
    case 11:
        log.log(1, "EFX_PRM_ENV_ATTACK_TIME: (%d) %.03f sec", v, v / 1000.0);
        // Attack and release values are milliseconds, converted to seconds before the coefficient
        // is computed.
        m_attack = coefficient(static_cast<float>(v) / 1000.0f);
        break;
    case 12:
        log.log(1, "EFX_PRM_ENV_RELEASE_TIME: (%d) %.03f sec", v, v / 1000.0);
        m_release = coefficient(static_cast<float>(v) / 1000.0f);
        break;
    default:
        // Remaining ids go to the sweep range, which handles ids 3 to 6 and ignores the rest.
        m_range.setPrm(id, v);
        break;
    }
}
