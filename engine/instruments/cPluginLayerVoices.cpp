/*
 * Starts and releases the voices of one zone layer for plugin components. start fills the caller's
 * vector up to its reserved capacity and returns how many voices it added, and release lets every
 * listed voice go.
 */
#include "instruments/cPluginLayerVoices.h"

#include "bank/cXZoneIterator.h"
#include "core/cLog.h"
#include "core/cSynthVoice.h"
#include "instruments/cPluginBase.h"

int cPluginLayerVoices::start(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                              std::vector<cPluginVoiceRef>& kept, int shortening, int glideFrom) noexcept
{
    if (owner == nullptr || owner->getProgram() == nullptr)
        return 0;
    cLog& log = cLog::getInstance();
    cXZoneIterator zones(owner->getProgram(), key, velocity, layer);
    int started = 0;
    // The loop stops at the last matching zone or when kept reaches its capacity. Entries already
    // in kept count toward that capacity.
    for (zones.first(); !zones.isEnd() && kept.size() < kept.capacity(); zones.next())
    {
        if (log.isEnabled(1))
            log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                    zones.getInstrumentZoneIndex());
        cSynthVoice* voice = owner->allocateVoice(layer);
        // An allocation failure ends the loop; the voices started so far stay in kept and are
        // counted.
        if (voice == nullptr)
            break;
        // Glide and shortening are set before noteOn, and negative values skip them; the sustain
        // flags act after noteOn.
        if (glideFrom >= 0)
            voice->setPortamento(glideFrom, key);
        if (shortening >= 0)
            voice->setShortening(shortening);
        voice->noteOn(key, velocity, zones);
        if ((flags & kDisableSustain) != 0)
            voice->disableSustain();
        if ((flags & kEndSustain) != 0)
            voice->endSustain();
        kept.emplace_back(voice);
        ++started;
    }
    return started;
}

void cPluginLayerVoices::release(const std::vector<cPluginVoiceRef>& voices, int key, int velocity) noexcept
{
    for (const cPluginVoiceRef& voice : voices)
        voice.release(key, velocity);
}
