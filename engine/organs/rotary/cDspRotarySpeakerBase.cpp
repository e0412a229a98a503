/*
 * Implements the control side shared by every rotary model. Each setter clamps and stores its
 * value. Speed, brake and rotor-speed setters then call recompute, which picks targets and ramp
 * times and spreads the distance over whole engine blocks. Ramp-time setters only store their
 * value, so a new time takes effect at the next recompute. updateSpeed steps both rotors once per
 * block and always hands the result to the model through applySpeeds.
 */
#include "organs/rotary/cDspRotarySpeakerBase.h"

#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"

namespace
{
int clampInt(int v, int lo, int hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}
}

// A nonpositive rate falls back to 48000, so blocksFor still yields real block counts.
cDspRotarySpeakerBase::cDspRotarySpeakerBase(float sampleRate) noexcept : m_rate(sampleRate > 0.0f ? sampleRate : 48000.0f)
{
}

cDspRotarySpeakerBase::~cDspRotarySpeakerBase() = default;

void cDspRotarySpeakerBase::setCabinet(int index, int v) noexcept
{
    switch (index)
    {
    case kCabinetSwitch: setSwitch(v); break;
    case kCabinetSpeed: setSpeed(v); break;
    case kCabinetBrake: setBrake(v); break;
    case kCabinetHornSlow: setHornSlowSpeed(v); break;
    case kCabinetHornFast: setHornFastSpeed(v); break;
    case kCabinetHornAccel: setHornAccelTime(v); break;
    case kCabinetHornDecel: setHornDecelTime(v); break;
    case kCabinetBassSlow: setBassSlowSpeed(v); break;
    case kCabinetBassFast: setBassFastSpeed(v); break;
    case kCabinetBassAccel: setBassAccelTime(v); break;
    case kCabinetBassDecel: setBassDecelTime(v); break;
    default: break;
    }
}

void cDspRotarySpeakerBase::setSpeed(int v) noexcept
{
    // Only the value 1 selects fast (see recompute); any other value means slow.
    m_speedSelect = v;
    recompute();
}

void cDspRotarySpeakerBase::setBrake(int v) noexcept
{
    // Only 1 engages the brake, and it wins over the speed selection.
    m_brake = v;
    recompute();
}

void cDspRotarySpeakerBase::setHornSlowSpeed(int rpm) noexcept
{
    // Rpm is clamped and turned into rotations per second: 37 rpm gives 0.617.
    m_hornSlow = static_cast<float>(clampInt(rpm, 20, 100)) / 60.0f;
    recompute();
}

void cDspRotarySpeakerBase::setHornFastSpeed(int rpm) noexcept
{
    // For example, 411 rpm gives 6.85 rotations per second.
    m_hornFast = static_cast<float>(clampInt(rpm, 300, 500)) / 60.0f;
    recompute();
}

void cDspRotarySpeakerBase::setBassSlowSpeed(int rpm) noexcept
{
    m_bassSlow = static_cast<float>(clampInt(rpm, 20, 100)) / 60.0f;
    recompute();
}

void cDspRotarySpeakerBase::setBassFastSpeed(int rpm) noexcept
{
    m_bassFast = static_cast<float>(clampInt(rpm, 300, 500)) / 60.0f;
    recompute();
}

void cDspRotarySpeakerBase::setHornAccelTime(int tenths) noexcept
{
    // Tenths of a second: 15 gives 1.5 s. No recompute here, so a ramp already under way keeps its
    // old length.
    m_hornAccelTime = static_cast<float>(clampInt(tenths, 2, 150)) / 10.0f;
}

void cDspRotarySpeakerBase::setHornDecelTime(int tenths) noexcept
{
    m_hornDecelTime = static_cast<float>(clampInt(tenths, 2, 150)) / 10.0f;
    // The brake shares the decel time, so braking and slowing take equally long.
    m_hornBrakeTime = m_hornDecelTime;
}

void cDspRotarySpeakerBase::setBassAccelTime(int tenths) noexcept
{
    m_bassAccelTime = static_cast<float>(clampInt(tenths, 2, 150)) / 10.0f;
}

void cDspRotarySpeakerBase::setBassDecelTime(int tenths) noexcept
{
    m_bassDecelTime = static_cast<float>(clampInt(tenths, 2, 150)) / 10.0f;
    m_bassBrakeTime = m_bassDecelTime;
}

int cDspRotarySpeakerBase::blocksFor(float seconds) const noexcept
{
    // The value truncates: at 48000 Hz with 64-sample blocks, 1.5 s gives 1125 blocks. The floor
    // of 1 keeps the step division below finite and lets even a zero time end in one block.
    const int count = static_cast<int>(m_rate * seconds / static_cast<float>(kEngineBlockSize));
    return count > 0 ? count : 1;
}

void cDspRotarySpeakerBase::recompute() noexcept
{
    float hornTime;
    float bassTime;
    if (m_brake == 1)
    {
        m_hornTarget = 0.0f;
        m_bassTarget = 0.0f;
        hornTime = m_hornBrakeTime;
        bassTime = m_bassBrakeTime;
    }
    else if (m_speedSelect == 1)
    {
        m_hornTarget = m_hornFast;
        m_bassTarget = m_bassFast;
        hornTime = m_hornAccelTime;
        bassTime = m_bassAccelTime;
    }
    else
    {
        m_hornTarget = m_hornSlow;
        m_bassTarget = m_bassSlow;
        hornTime = m_hornDecelTime;
        bassTime = m_bassDecelTime;
    }
    m_hornCount = blocksFor(hornTime);
    m_bassCount = blocksFor(bassTime);
    // The step starts from the current speed, so a change mid-ramp continues from where the rotor
    // is. For example, 0.612 to 6.849 over 1125 blocks steps by about 0.00554 per block.
    m_hornStep = (m_hornTarget - m_hornSpeed) / static_cast<float>(m_hornCount);
    m_bassStep = (m_bassTarget - m_bassSpeed) / static_cast<float>(m_bassCount);
    onRampsRecomputed();
    cLog::getInstance().log(1, "SPEED(RPM): Horn:%.2f, Bass:%.2f", static_cast<double>(m_hornTarget * 60.0f),
                            static_cast<double>(m_bassTarget * 60.0f));
}

void cDspRotarySpeakerBase::reset() noexcept
{
    // The rotors jump to their targets. A count of 1 makes the next updateSpeed land exactly on
    // the target and then report steady.
    m_hornSpeed = m_hornTarget;
    m_bassSpeed = m_bassTarget;
    m_hornStep = 0.0f;
    m_bassStep = 0.0f;
    m_hornCount = 1;
    m_bassCount = 1;
}

void cDspRotarySpeakerBase::updateSpeed() noexcept
{
    if (m_hornCount > 0)
        stepRamp(m_hornSpeed, m_hornStep, m_hornTarget, m_hornCount--);
    if (m_bassCount > 0)
        stepRamp(m_bassSpeed, m_bassStep, m_bassTarget, m_bassCount--);
    // Called every block, ramping or not, so the model always holds the current speeds.
    applySpeeds();
}
