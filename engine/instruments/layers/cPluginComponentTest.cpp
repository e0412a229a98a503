#include "instruments/layers/cPluginComponentTest.h"

#include <algorithm>

#include "bank/model/cXZoneIterator.h"
#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPluginBase.h"

namespace
{
constexpr int kTestVelocity = 64;
// The pool holds this many voices at once; references beyond it can only be stale.
constexpr size_t kReferenceLimit = 2 * static_cast<size_t>(kVoicePoolSize);
}

cPluginComponentTest::cPluginComponentTest()
{
    m_voices.reserve(kReferenceLimit);
}

void cPluginComponentTest::noteOn(int, int)
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;

    // Voices the pool has since given to other notes are of no more use to keep.
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(),
                                  [](const cPluginVoiceRef& voice) { return !voice.isOwn(); }),
                   m_voices.end());

    cLog& log = cLog::getInstance();
    int started = 0;
    int keysWithoutVoice = 0;
    // Ends at the target, or after a full pass over the keys found nothing to play.
    for (int n = 0; started < kVoiceTarget && keysWithoutVoice < kKeyCount; ++n)
    {
        const int key = (n % kKeyCount) + kFirstKey;
        int startedOnKey = 0;
        cXZoneIterator zones(m_owner->getProgram(), key, kTestVelocity, kZoneLayer);
        for (zones.first(); !zones.isEnd() && started < kVoicePoolSize; zones.next())
        {
            if (log.isEnabled(1))
                log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                        zones.getInstrumentZoneIndex());
            cSynthVoice* voice = m_owner->allocateVoice(kZoneLayer);
            if (voice == nullptr)
                return;
            voice->noteOn(key, kTestVelocity, zones);
            if (m_voices.size() >= kReferenceLimit)
                m_voices.erase(m_voices.begin());
            m_voices.emplace_back(voice);
            ++started;
            ++startedOnKey;
        }
        log.log(1, "Plugin Component Test Voice ON: %d(%d)", key, kTestVelocity);
        keysWithoutVoice = startedOnKey == 0 ? keysWithoutVoice + 1 : 0;
    }
}

void cPluginComponentTest::releaseAll() noexcept
{
    for (const cPluginVoiceRef& voice : m_voices)
        voice.release(60, kTestVelocity);
    m_voices.clear();
}
