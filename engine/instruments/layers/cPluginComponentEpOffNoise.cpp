#include "instruments/layers/cPluginComponentEpOffNoise.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentEpOffNoise::cPluginComponentEpOffNoise()
{
    m_started.reserve(cPluginLayerVoices::kCapacity);
}

void cPluginComponentEpOffNoise::attach(cPluginBase* owner)
{
    m_owner = owner;
    m_spoken.clear();
    for (int key = 0; key < 128; ++key)
    {
        m_keyVelocity[key] = 0;
        m_keyTime[key] = 0;
    }
    m_decayCurve.clear();
    m_decayCurve.addPoint(cCurvePoint(28.0f, 6.0f));
    m_decayCurve.addPoint(cCurvePoint(64.0f, 4.0f));
    m_decayCurve.addPoint(cCurvePoint(96.0f, 0.4f));
}

void cPluginComponentEpOffNoise::noteOn(int key, int velocity)
{
    if (static_cast<unsigned>(key) > 127u)
        return;
    m_keyVelocity[key] = static_cast<uint8_t>(velocity < 0 ? 0 : velocity > 127 ? 127 : velocity);
    m_keyTime[key] = m_owner != nullptr ? m_owner->getClockMilliseconds() : 0;
    m_spoken.take(m_owner, this, key);
}

int cPluginComponentEpOffNoise::releaseVelocity(int key, int32_t now) const noexcept
{
    const float decay = m_decayCurve.getValue(static_cast<float>(key));
    const float held = static_cast<float>(
        static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(m_keyTime[key])));
    const float exponent = -held / (decay * 1000.0f);
    const double factor = std::exp(static_cast<double>(exponent));
    double weighted = static_cast<double>(m_keyVelocity[key]) * factor;
    // Weighted lies in 0..127 for any held time 0 or more; a clock stepping back gives more,
    // and a curve emptied by detach gives no number at all.
    if (!(weighted >= 0.0))
        weighted = 0.0;
    int velocity = weighted >= 127.0 ? 127 : static_cast<int>(weighted);
    // The floor keeps a long-held note's thump heard, but never above the strike: a soft note's
    // thump stays as soft as the note. A key never struck has no strike to follow.
    const int strike = m_keyVelocity[key];
    const int floor = strike > 0 ? std::min<int>(kMinVelocity, strike) : kMinVelocity;
    if (velocity < floor)
        velocity = floor;
    return velocity;
}

void cPluginComponentEpOffNoise::noteOff(int key, int)
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) > 127u)
        return;
    const float gain = m_spoken.finish(key, false, kSpoken);
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    const int velocity = releaseVelocity(key, m_owner->getClockMilliseconds());
    m_started.clear();
    if (cPluginLayerVoices::start(m_owner, key, velocity, kZoneLayer, cPluginZonePlayer::kDisableSustain, m_started) > 0)
    {
        cPluginSpokenNotes::soften(m_started, gain);
        cLog::getInstance().log(1, "Plugin Component EpOffNoise Voice ON: %d(%d) at %.3f", key, velocity,
                                static_cast<double>(gain));
    }
    m_started.clear();
}
