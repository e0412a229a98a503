/*
 * Turns one note event into voices. A zone iterator walks the zones of the owner's program that
 * match the key, velocity and layer, and each match gets a voice from the owner that is set up by
 * the flags and started with that zone. playOneShot wraps play with sustain disabled and no kept
 * list, and it logs only when a voice started.
 */
#include "instruments/cPluginZonePlayer.h"

#include "bank/cXZoneIterator.h"
#include "core/EngineConfig.h"
#include "core/cLog.h"
#include "core/cSynthVoice.h"
#include "instruments/cPluginBase.h"

int cPluginZonePlayer::play(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                            std::vector<cPluginVoiceRef>* kept, int shortening) noexcept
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
        if (log.isEnabled(1))
            log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                    zones.getInstrumentZoneIndex());
        cSynthVoice* voice = owner->allocateVoice(layer);
        // An owner with no voice to give ends the event early, and the count still reports the
        // voices already started.
        if (voice == nullptr)
            break;
        // The shortening is set before noteOn so the voice starts with it; a negative value leaves
        // the voice untouched.
        if (shortening >= 0)
            voice->setShortening(shortening);
        voice->noteOn(key, velocity, zones);
        if ((flags & kEnableDamperRelease) != 0)
            voice->enableDamperRelease();
        if ((flags & kDisableSustain) != 0)
            voice->disableSustain();
        if (kept != nullptr && static_cast<int>(kept->size()) < kVoicePoolSize)
            kept->emplace_back(voice);
        ++started;
    }
    return started;
}

void cPluginZonePlayer::playOneShot(cPluginBase* owner, int key, int velocity, int layer,
                                    const char* logFormat) noexcept
{
    // With a null kept list, the started voices are not tracked here and are left to end by
    // themselves.
    if (play(owner, key, velocity, layer, kDisableSustain, nullptr) > 0)
        cLog::getInstance().log(1, logFormat, key, velocity);
}
