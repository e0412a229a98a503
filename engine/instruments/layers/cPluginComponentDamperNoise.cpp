/*
 * Turns sustain-pedal movement into damper noise. controlChange follows controller 64 through four
 * states: up, pressing, releasing and down. Reaching down from up or pressing plays the press
 * noise, and reaching up from down or releasing plays the release noise. A move through the middle
 * band is timed from the moment it entered the band, and the curve turns the elapsed milliseconds
 * into a velocity. A move with no time in the band gets a fixed velocity instead. attach must come
 * first: it builds the curve, reads the pedal's current value and finds the on/off control.
 */
#include "instruments/layers/cPluginComponentDamperNoise.h"

#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginZonePlayer.h"

namespace
{
constexpr int kSustainController = 64;
// Pedal values: up to kUpLimit the pedal is up, from kDownLimit on it is down, between them
// the dampers are on their way.
constexpr int kUpLimit = 1;
constexpr int kDownLimit = 33;
// A jump straight from one end to the other: no travel to time.
constexpr int kJumpVelocity = 61;
// Used when an end is reached with no timed travel and the move is not an exact 0↔127 jump, for
// example 100 straight to 0.
constexpr int kStepVelocity = 95;

// The engine clock: the layer's time rules follow the rendered audio.
int32_t nowMilliseconds(const cPluginBase* owner) noexcept
{
    // With no owner the clock reads 0.
    return owner != nullptr ? owner->getClockMilliseconds() : 0;
}
}

cPluginComponentDamperNoise::cPluginComponentDamperNoise()
{
    // Reserved ahead for the voices that press noises start.
    m_pressVoices.reserve(kVoicePoolSize);
}

void cPluginComponentDamperNoise::attach(cPluginBase* owner)
{
    m_owner = owner;
    m_pressVoices.clear();
    // Cleared first so that a repeated attach does not stack a second set of points.
    m_velocityCurve.clear();
    // Travel time in ms against velocity: 100 from 0 to 9 ms, falling to 1 at 250 ms. A quick move
    // is loud and a slow one soft.
    m_velocityCurve.addPoint(cCurvePoint(0.0f, 100.0f));
    m_velocityCurve.addPoint(cCurvePoint(9.0f, 100.0f));
    m_velocityCurve.addPoint(cCurvePoint(20.0f, 77.0f));
    m_velocityCurve.addPoint(cCurvePoint(40.0f, 50.0f));
    m_velocityCurve.addPoint(cCurvePoint(250.0f, 1.0f));
    m_lastPedal = owner != nullptr ? owner->getController(kSustainController) : 0;
    // Any value below 33 counts as up, even one in the middle band, so a half-pressed pedal at
    // attach reaches down with no timed travel.
    m_pedalState = m_lastPedal < kDownLimit ? kPedalUp : kPedalDown;
    // The result is -1 when the owner has no such control, and the noise then stays switched on.
    m_control = owner != nullptr ? owner->findComponentControl(kControlKind) : -1;
}

int cPluginComponentDamperNoise::travelVelocity(int32_t now) const noexcept
{
    // The subtraction is done as unsigned and cast back, so the elapsed time stays right when the
    // millisecond clock wraps.
    const float elapsed = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(now) -
                                                                  static_cast<uint32_t>(m_pedalTime)));
    const float value = m_velocityCurve.getValue(elapsed);
    // Clamped to 1..127 and truncated, so a value of 77.6 gives 77.
    const int velocity = value >= 127.0f ? 127 : value <= 1.0f ? 1 : static_cast<int>(value);
    return velocity;
}

bool cPluginComponentDamperNoise::isSwitchedOff() const noexcept
{
    // Off only when the control exists and reads exactly 0.
    return m_control >= 0 && m_owner != nullptr && m_owner->getController(m_control) == 0;
}

void cPluginComponentDamperNoise::controlChange(int controller, int value)
{
    // A repeat of the same value neither restarts the timing nor replays a noise.
    if (controller != kSustainController || value == m_lastPedal)
        return;
    const int previous = m_lastPedal;
    m_lastPedal = value;
    const int32_t now = nowMilliseconds(m_owner);

    if (value <= kUpLimit)
    {
        switch (m_pedalState)
        {
        case kPedalReleasing:
            releaseNoise(travelVelocity(now));
            break;
        case kPedalDown:
            // Only an exact 127→0 jump gets the jump velocity. A move such as 127→1 or 90→0 gets
            // the step velocity.
            releaseNoise(previous == 127 && value == 0 ? kJumpVelocity : kStepVelocity);
            break;
        default:
            break;
        }
        // A press that turns back before the down band plays nothing.
        m_pedalState = kPedalUp;
    }
    else if (value < kDownLimit)
    {
        // Timing starts only on leaving a settled end. Moves within the band keep the first time.
        if (m_pedalState == kPedalUp)
        {
            m_pedalState = kPedalPressing;
            m_pedalTime = now;
        }
        else if (m_pedalState == kPedalDown)
        {
            m_pedalState = kPedalReleasing;
            m_pedalTime = now;
        }
    }
    else
    {
        switch (m_pedalState)
        {
        case kPedalUp:
            // Only an exact 0→127 jump gets the jump velocity.
            pressNoise(value == 127 && previous == 0 ? kJumpVelocity : kStepVelocity);
            break;
        case kPedalPressing:
            pressNoise(travelVelocity(now));
            break;
        default:
            break;
        }
        // Coming back down from releasing plays nothing, because the dampers never fell.
        m_pedalState = kPedalDown;
    }
}

void cPluginComponentDamperNoise::pressNoise(int velocity) noexcept
{
    if (isSwitchedOff() || m_owner == nullptr)
        return;
    // Only a release noise empties the list, and a press noise needs a release before the next
    // one; the bound keeps a broken pedal stream from growing it all the same.
    if (m_pressVoices.size() >= static_cast<size_t>(kVoicePoolSize))
        releasePressVoices(64);
    // The started voices are appended to m_pressVoices so that the next release can stop them.
    if (cPluginZonePlayer::play(m_owner, kNoiseKey, velocity, kPressLayer, cPluginZonePlayer::kNone,
                                &m_pressVoices) > 0)
        cLog::getInstance().log(1, "Plugin Component DamperNoiseOn Voice ON: %d(%d)", kNoiseKey, velocity);
}

void cPluginComponentDamperNoise::releasePressVoices(int velocity) noexcept
{
    for (const cPluginVoiceRef& voice : m_pressVoices)
    {
        // Only voices still playing this noise get the note-off.
        voice.release(kNoiseKey, velocity);
        cLog::getInstance().log(1, "Plugin Component DamperNoiseOn Voice OFF: %d(%d)", kNoiseKey, velocity);
    }
    m_pressVoices.clear();
}

void cPluginComponentDamperNoise::releaseNoise(int velocity) noexcept
{
    // Press voices stop first, even when the noise is switched off or the effect has not started.
    releasePressVoices(velocity);
    if (isSwitchedOff() || m_owner == nullptr || !m_owner->isEffectStarted())
        return;
    // These voices are not tracked (null list), so nothing here releases them later.
    if (cPluginZonePlayer::play(m_owner, kNoiseKey, velocity, kReleaseLayer, cPluginZonePlayer::kDisableSustain,
                                nullptr) > 0)
        cLog::getInstance().log(1, "Plugin Component DamperNoiseOff Voice ON: %d(%d)", kNoiseKey, velocity);
}
