/*
 * Simulates a rotating speaker. The left and right inputs are summed to mono and passed through a
 * modulated-delay scanner, then split at 800 Hz. The high band goes through a peak filter and a
 * low-pass filter into the horn path, and the low band goes through a low-pass filter into the
 * drum path. Each path feeds two Doppler delays and two amplitude LFOs, one of each per output
 * side. The speed and brake parameters only set targets. `updateRotorTargets` turns those targets
 * into per-block linear steps, and each `process` call advances one step and pushes the new values
 * through `applyHorn` and `applyDrum`.
 */
#include "effects/types/modulation/cEfxRotary.h"

#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = 0.5f * kPi;
constexpr float kCrossoverHz = 800.0f;
constexpr int kDopplerLfoType = 5;

// One selectable scanner setting: the `dry` and `wet` levels and the sweep depth in seconds. The
// second entry of each pair mixes half dry and half wet; the first is wet only.
struct VibratoType
{
    const char* text;
    float dry;
    float wet;
    float depth;
};

constexpr VibratoType kVibratoTypes[] = {
    { "V1", 0.0f, 1.0f, 0.00045f }, { "C1", 0.5f, 0.5f, 0.00045f },
    { "V2", 0.0f, 1.0f, 0.00067f }, { "C2", 0.5f, 0.5f, 0.00067f },
    { "V3", 0.0f, 1.0f, 0.0009f },  { "C3", 0.5f, 0.5f, 0.0009f },
};

float clampTo(float value, float low, float high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

cEfxRotary::cEfxRotary()
{
    setName("ROTARY");
}

cEfxRotary::~cEfxRotary() = default;

const cEfxPrm* cEfxRotary::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxRotary::setHornSlowRpm(float rpm) noexcept
{
    // Converts rpm to rotations per second after clamping, so 26 rpm becomes about 0.433 Hz. Every
    // setter below retargets at once, so a change during a ramp restarts it from the current rate.
    m_hornSlow = clampTo(rpm, 20.0f, 100.0f) / 60.0f;
    updateRotorTargets();
}

void cEfxRotary::setDrumSlowRpm(float rpm) noexcept
{
    m_drumSlow = clampTo(rpm, 20.0f, 100.0f) / 60.0f;
    updateRotorTargets();
}

void cEfxRotary::setHornFastRpm(float rpm) noexcept
{
    m_hornFast = clampTo(rpm, 300.0f, 500.0f) / 60.0f;
    updateRotorTargets();
}

void cEfxRotary::setDrumFastRpm(float rpm) noexcept
{
    m_drumFast = clampTo(rpm, 300.0f, 500.0f) / 60.0f;
    updateRotorTargets();
}

void cEfxRotary::setHornAccelTime(float value) noexcept
{
    // The value is in tenths of a second, so 25 gives a 2.5 s ramp and the clamp keeps ramps
    // between 0.2 s and 15 s.
    m_hornAccel = clampTo(value, 2.0f, 150.0f) / 10.0f;
    updateRotorTargets();
}

void cEfxRotary::setDrumAccelTime(float value) noexcept
{
    m_drumAccel = clampTo(value, 2.0f, 150.0f) / 10.0f;
    updateRotorTargets();
}

void cEfxRotary::setHornDecelTime(float value) noexcept
{
    // Deceleration and braking share one time, so the brake always stops the rotor as fast as it
    // would slow down.
    m_hornDecel = m_hornBrake = clampTo(value, 2.0f, 150.0f) / 10.0f;
    updateRotorTargets();
}

void cEfxRotary::setDrumDecelTime(float value) noexcept
{
    m_drumDecel = m_drumBrake = clampTo(value, 2.0f, 150.0f) / 10.0f;
    updateRotorTargets();
}

// Picks the target set, and the brake wins over the speed switch. Braking aims both rotors at rate
// 0 with the slow-speed depths. The ramp runs from the current values, not from the previous
// target, so it can start in mid-ramp.
void cEfxRotary::updateRotorTargets() noexcept
{
    float hornTime;
    float drumTime;
    if (m_brake != 0)
    {
        m_hornTarget = 0.0f;
        m_drumTarget = 0.0f;
        m_hornDelayDepthTarget = 0.002f;
        m_drumDelayDepthTarget = 0.002f;
        m_hornModDepthTarget = 0.6f;
        m_drumModDepthTarget = 0.4f;
        hornTime = m_hornBrake;
        drumTime = m_drumBrake;
    }
    else if (m_speed != 0)
    {
        m_hornTarget = m_hornFast;
        m_drumTarget = m_drumFast;
        m_hornDelayDepthTarget = 0.001f;
        m_drumDelayDepthTarget = 0.001f;
        m_hornModDepthTarget = 0.3f;
        m_drumModDepthTarget = 0.4f;
        hornTime = m_hornAccel;
        drumTime = m_drumAccel;
    }
    else
    {
        m_hornTarget = m_hornSlow;
        m_drumTarget = m_drumSlow;
        m_hornDelayDepthTarget = 0.002f;
        m_drumDelayDepthTarget = 0.002f;
        m_hornModDepthTarget = 0.6f;
        m_drumModDepthTarget = 0.4f;
        hornTime = m_hornDecel;
        drumTime = m_drumDecel;
    }
    // Ramp steps are counted in blocks because `process` advances once per call. For example, at
    // 48000 Hz with 64-sample blocks there are 750 blocks per second, so a 2.5 s acceleration
    // takes 1875 steps. The timing holds only if each call carries `kEngineBlockSize` samples.
    const float blocksPerSecond = m_crossover.getSampleRate() / static_cast<float>(kEngineBlockSize);
    m_hornSteps = static_cast<int>(hornTime * blocksPerSecond);
    m_drumSteps = static_cast<int>(drumTime * blocksPerSecond);
    // A ramp shorter than a block lands at once.
    if (m_hornSteps < 1)
        m_hornSteps = 1;
    if (m_drumSteps < 1)
        m_drumSteps = 1;
    const float hs = static_cast<float>(m_hornSteps);
    const float ds = static_cast<float>(m_drumSteps);
    // Equal increments per block make a linear ramp. The last step in `process` snaps to the
    // target, so float drift from repeated adds never remains.
    m_hornRateStep = (m_hornTarget - m_hornRate) / hs;
    m_hornModDepthStep = (m_hornModDepthTarget - m_hornModDepth) / hs;
    m_hornDelayDepthStep = (m_hornDelayDepthTarget - m_hornDelayDepth) / hs;
    m_drumRateStep = (m_drumTarget - m_drumRate) / ds;
    m_drumModDepthStep = (m_drumModDepthTarget - m_drumModDepth) / ds;
    m_drumDelayDepthStep = (m_drumDelayDepthTarget - m_drumDelayDepth) / ds;
}

void cEfxRotary::updateScanner() noexcept
{
    // `m_vibratoType` must stay within the six table entries. With the switch off, the scanner
    // passes the signal dry, but the type's depth is still loaded so switching on needs only the
    // levels.
    const VibratoType& type = kVibratoTypes[m_vibratoType];
    m_scanner.setDryLevel(m_vibratoSwitch != 0 ? type.dry : 1.0f);
    m_scanner.setWetLevel(m_vibratoSwitch != 0 ? type.wet : 0.0f);
    m_scanner.setDepth(type.depth);
}

// Resets the user state and tuning, sets up the scanner as a pass-through, and configures both
// rotors. It ends with the rpm setters, whose `updateRotorTargets` calls fill in the rate targets
// and ramps.
void cEfxRotary::init()
{
    m_vibratoSwitch = 0;
    m_vibratoType = 0;
    m_speed = 0;
    m_brake = 0;
    m_hornPeakFrequency = 2000.0f;
    m_hornPeakGain = 12.0f;
    m_hornPeakQ = 2.0f;
    m_hornRightPhase = -kHalfPi;
    m_drumRightPhase = -kHalfPi;
    m_hornDelayDepthTarget = 0.002f;
    m_hornModDepthTarget = 0.6f;
    m_drumDelayDepthTarget = 0.002f;
    m_drumModDepthTarget = 0.4f;
    m_hornAccel = 2.5f;
    m_hornDecel = 1.5f;
    m_hornBrake = 1.5f;
    m_drumAccel = 9.0f;
    m_drumDecel = 7.0f;
    m_drumBrake = 7.0f;

    m_scanner.setDryLevel(1.0f);
    m_scanner.setWetLevel(0.0f);
    m_scanner.setFeedback(0.0f);
    m_scanner.setMaxDelayTime(0.025f);
    m_scanner.setDelayTime(0.0f);
    m_scanner.setDepth(0.00045f);
    m_scanner.setLfoRate(7.0f);
    m_scanner.setLfoType(1);
    m_scanner.setLfoPhase(0.0f);

    m_crossover.setFrequency(kCrossoverHz);

    struct Rotor
    {
        cDspModDelayLineSimple* delays[2];
        cDspLfo* mods[2];
        float rate;
        float rightPhase;
    };
    // The rotor table lets one loop set up horn and drum alike. Its rates are copied from the
    // targets as they stand at this point, before the rpm setters below have run.
    const Rotor rotors[] = {
        { { &m_hornDelayA, &m_hornDelayB }, { &m_hornModLeft, &m_hornModRight }, m_hornTarget, m_hornRightPhase },
        { { &m_drumDelayA, &m_drumDelayB }, { &m_drumModLeft, &m_drumModRight }, m_drumTarget, m_drumRightPhase },
    };
    for (const Rotor& rotor : rotors)
    {
        for (int side = 0; side < 2; ++side)
        {
            cDspModDelayLineSimple& delay = *rotor.delays[side];
            delay.setDepth(0.002f);
            delay.setLfoRate(rotor.rate);
            delay.setLfoType(kDopplerLfoType);
            // Each side's delay LFO runs half a cycle from its amplitude LFO. The right side of
            // both pairs is offset by the rotor's right phase of minus a quarter cycle.
            delay.setLfoPhase(side == 0 ? kPi : rotor.rightPhase + kPi);
            cDspLfo& mod = *rotor.mods[side];
            mod.setType(kDopplerLfoType);
            mod.setUnipolar(1);
            mod.setFrequency(rotor.rate);
            mod.setPhase(side == 0 ? 0.0f : rotor.rightPhase);
        }
    }

    m_hornPeak.setCoefficients(6, m_hornPeakFrequency, m_hornPeakQ, m_hornPeakGain);
    m_hornLowPass.setCoefficients(1, 5000.0f, 0.707f, 0.0f);
    m_drumLowPass.setCoefficients(1, 4000.0f, 0.707f, 0.0f);

    setHornSlowRpm(26.0f);
    setHornFastRpm(384.0f);
    setDrumSlowRpm(34.0f);
    setDrumFastRpm(369.0f);
}

// Makes the running values equal the targets so playback resumes at the set speed without a ramp.
void cEfxRotary::clear() noexcept
{
    m_scanner.clear();
    m_crossover.reset();
    for (cDspModDelayLineSimple* d : { &m_hornDelayA, &m_hornDelayB, &m_drumDelayA, &m_drumDelayB })
        d->clear();
    for (cDspLfo* l : { &m_hornModLeft, &m_hornModRight, &m_drumModLeft, &m_drumModRight })
        l->reset();
    for (cDspBiquadFilter* f : { &m_hornPeak, &m_hornLowPass, &m_drumLowPass })
        f->reset();
    m_hornRate = m_hornTarget;
    m_drumRate = m_drumTarget;
    m_hornModDepth = m_hornModDepthTarget;
    m_drumModDepth = m_drumModDepthTarget;
    m_hornDelayDepth = m_hornDelayDepthTarget;
    m_drumDelayDepth = m_drumDelayDepthTarget;
    // One step of nothing, so the first block hands the targets to the lines and LFOs.
    m_hornSteps = 1;
    m_drumSteps = 1;
    m_hornRateStep = m_drumRateStep = 0.0f;
    m_hornModDepthStep = m_drumModDepthStep = 0.0f;
    m_hornDelayDepthStep = m_drumDelayDepthStep = 0.0f;
}

// Sends the horn's current ramp values to both delays and both amplitude LFOs. The modulation
// depth is not sent here because `process` reads it directly.
void cEfxRotary::applyHorn() noexcept
{
    m_hornDelayA.setLfoRate(m_hornRate);
    m_hornDelayB.setLfoRate(m_hornRate);
    m_hornModLeft.setFrequency(m_hornRate);
    m_hornModRight.setFrequency(m_hornRate);
    m_hornDelayA.setDepth(m_hornDelayDepth);
    m_hornDelayB.setDepth(m_hornDelayDepth);
}

void cEfxRotary::applyDrum() noexcept
{
    m_drumDelayA.setLfoRate(m_drumRate);
    m_drumDelayB.setLfoRate(m_drumRate);
    m_drumModLeft.setFrequency(m_drumRate);
    m_drumModRight.setFrequency(m_drumRate);
    m_drumDelayA.setDepth(m_drumDelayDepth);
    m_drumDelayB.setDepth(m_drumDelayDepth);
}

void cEfxRotary::process(const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, int count) noexcept
{
    // A counter of 0 means the ramp is done, so later blocks skip the apply calls. The block that
    // brings the counter to 0 sets the exact target and still applies it.
    if (m_hornSteps > 0)
    {
        if (--m_hornSteps == 0)
        {
            m_hornRate = m_hornTarget;
            m_hornModDepth = m_hornModDepthTarget;
            m_hornDelayDepth = m_hornDelayDepthTarget;
        }
        else
        {
            m_hornRate += m_hornRateStep;
            m_hornModDepth += m_hornModDepthStep;
            m_hornDelayDepth += m_hornDelayDepthStep;
        }
        applyHorn();
    }
    if (m_drumSteps > 0)
    {
        if (--m_drumSteps == 0)
        {
            m_drumRate = m_drumTarget;
            m_drumModDepth = m_drumModDepthTarget;
            m_drumDelayDepth = m_drumDelayDepthTarget;
        }
        else
        {
            m_drumRate += m_drumRateStep;
            m_drumModDepth += m_drumModDepthStep;
            m_drumDelayDepth += m_drumDelayDepthStep;
        }
        applyDrum();
    }

    // The depths are read once per block, so the amplitude depth changes in block-sized steps.
    const float a = m_hornModDepth;
    const float b = m_drumModDepth;
    for (int i = 0; i < count; ++i)
    {
        // The mono sum halves each input, so identical left and right signals keep their level.
        const float m = 0.5f * inLeft[i] + 0.5f * inRight[i];
        const float v = m_scanner.process(m);
        float low;
        float high;
        m_crossover.process(v, low, high);

        const float h = m_hornLowPass.process(m_hornPeak.process(high));
        const float hA = m_hornDelayA.process(h);
        const float hB = m_hornDelayB.process(h);
        float qL;
        float qR;
        m_hornModLeft.process(&qL);
        m_hornModRight.process(&qR);
        // Blends the LFO value between full level and 1 minus the depth. With depth 0.6, a value
        // of 1 gives gain 1 and a value of 0 gives 0.4.
        const float gL = qL * a + (1.0f - a);
        const float gR = qR * a + (1.0f - a);

        const float d = m_drumLowPass.process(low);
        const float dA = m_drumDelayA.process(d);
        const float dB = m_drumDelayB.process(d);
        float rL;
        float rR;
        m_drumModLeft.process(&rL);
        m_drumModRight.process(&rR);
        const float kL = rL * b + (1.0f - b);
        const float kR = rR * b + (1.0f - b);

        // Each side mixes the path's unmodulated signal with its own modulated delay, weighting
        // the horn at 0.5 and the drum at 0.56. The two sides differ only in their delay and
        // amplitude LFO.
        outLeft[i] = 0.5f * h + 0.5f * gL * hA + 0.56f * d + 0.56f * kL * dA;
        outRight[i] = 0.5f * h + 0.5f * gR * hB + 0.56f * d + 0.56f * kR * dB;
    }
}

void cEfxRotary::setPrm(int id, int value) noexcept
{
    const cEfxPrm* prm = getPrm(id);
    if (prm == nullptr)
        return;
    // `getPrm` returns null for ids the type's table lacks, and those are ignored. The clamp keeps
    // `v` within the table's range, which the vibrato-type case relies on to index
    // `kVibratoTypes`.
    const int v = prm->clamp(value);
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case 0:
        m_speed = v;
        updateRotorTargets();
        log.log(1, "EFX_PRM_SPEED: (%d) %s", v, v == 1 ? "SPEED_FAST" : "SPEED_SLOW");
        break;
    case 1:
        m_brake = v;
        updateRotorTargets();
        log.log(1, "EFX_PRM_BRAKE: (%d) %s", v, v == 1 ? "BRAKE_ON" : "BRAKE_OFF");
        break;
    case 2:
        m_vibratoSwitch = v;
        updateScanner();
        log.log(1, "EFX_PRM_VIBRATO_ONOFF: (%d) %s", v, v == 1 ? "VIBRATO_ON" : "VIBRATO_OFF");
        break;
    case 3:
        m_vibratoType = v;
        updateScanner();
        log.log(1, "EFX_PRM_VIBRATO_TYPE: (%d) %s", v, kVibratoTypes[v].text);
        break;
    default:
        break;
    }
}
