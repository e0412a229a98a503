#include "instruments/layers/cPluginZonePlayer.h"

#include <algorithm>
#include <cmath>

#include "bank/model/cXZoneIterator.h"
#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPluginBase.h"

int cPluginZonePlayer::play(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                            std::vector<cPluginVoiceRef>* kept, int shortening, int glideFrom) noexcept
{
    if (owner == nullptr || owner->getProgram() == nullptr)
        return 0;
    cLog& log = cLog::getInstance();
    cXZoneIterator zones(owner->getProgram(), key, velocity, layer);
    int started = 0;
    // A bank may stack any number of zones on one key; more than the pool holds would only
    // steal this event's own voices and flood the engine's queue.
    for (zones.first(); !zones.isEnd() && started < kVoicePoolSize; zones.next())
    {
        // A voice that could not be kept could never be released; the kept list is reserved
        // ahead, so keeping never allocates either.
        if (kept != nullptr && kept->size() >= kept->capacity())
            break;
        if (log.isEnabled(1))
            log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                    zones.getInstrumentZoneIndex());
        cSynthVoice* voice = owner->allocateVoice(layer);
        if (voice == nullptr)
            break;
        if (glideFrom >= 0)
            voice->setPortamento(glideFrom, key);
        if (shortening >= 0)
            voice->setShortening(shortening);
        voice->noteOn(key, velocity, zones);
        if ((flags & kEnableDamperRelease) != 0)
            voice->enableDamperRelease();
        if ((flags & kDisableSustain) != 0)
            voice->disableSustain();
        if ((flags & kEndSustain) != 0)
            voice->endSustain();
        if (kept != nullptr)
            kept->emplace_back(voice);
        ++started;
    }
    return started;
}

void cPluginZonePlayer::playOneShot(cPluginBase* owner, int key, int velocity, int layer,
                                    const char* logFormat) noexcept
{
    if (play(owner, key, velocity, layer, kDisableSustain, nullptr) > 0)
        cLog::getInstance().log(1, logFormat, key, velocity);
}

int cPluginZonePlayer::releaseNoiseVelocity(int strikeVelocity, int releaseVelocity) noexcept
{
    constexpr int kUnscaled = 64;
    const int release = releaseVelocity > 0 ? std::min(releaseVelocity, 127) : kUnscaled;
    if (strikeVelocity <= 0)
        return release;
    // By the fourth root of the release's speed: a release twice as fast sounds some 3 dB louder
    // on the level curve a zone's velocity follows, where a strike twice as hard sounds 12, so a
    // quick release never lifts the noise over the note it ends.
    const double scale = std::sqrt(std::sqrt(static_cast<double>(release) / kUnscaled));
    return std::clamp(static_cast<int>(std::lround(std::min(strikeVelocity, 127) * scale)), 1, 127);
}
