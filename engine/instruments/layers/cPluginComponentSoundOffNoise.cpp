#include "instruments/layers/cPluginComponentSoundOffNoise.h"

#include <algorithm>
#include <cstdlib>

#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginSpokenNotes.h"
#include "instruments/layers/cPluginZonePlayer.h"

namespace
{
// Points read at most for one level: a long loop is read at a stride.
constexpr uint32_t kLevelPoints = 4096;

// The loudest point of data[from, to) on the grid from `from` by `stride`.
int peakOf(const int16_t* data, uint32_t from, uint32_t to, uint32_t stride) noexcept
{
    int peak = 0;
    for (uint32_t i = from; i < to; i += stride)
        peak = std::max(peak, std::abs(static_cast<int>(data[i])));
    return peak;
}

// Whether the voice has played a block of its note. Until its first block its wave generator
// still holds the state of whatever note the voice played last (its envelope, its read
// position): a note let go before it played has reached nothing, whatever that one had.
bool hasPlayed(const cSynthVoice& voice) noexcept
{
    return voice.getAge() > 0;
}

// The attack's level while the envelope rises, 1 past it.
float envelopeShare(const cDspVoiceWg& wg) noexcept
{
    return wg.m_ampEnv.getSectionIndex() <= cDspVoiceEnvADSR::kAttack ? std::clamp(wg.m_ampEnv.m_value, 0.0f, 1.0f)
                                                                      : 1.0f;
}

// Whether the voice still reads the rise before its loop (a sample without one has no rise to
// wait for), its points readable.
bool isRising(const cDspVoiceWg& wg) noexcept
{
    const cDspVoiceSample& s = wg.m_sample;
    const uint64_t read = wg.m_phase.m_position >> 32;
    return s.m_loop && !wg.m_loopWrapped && s.m_data != nullptr && read < s.m_loopStart && read >= s.m_start
           && s.m_loopEnd > s.m_loopStart && s.m_offset < s.m_dataLength && s.m_loopEnd <= s.m_dataLength - s.m_offset;
}

// One voice's level now and at its full sound, on one scale: its zone's gain times the loudest
// point of its loop, and of the last loop's length of points it has read, under its envelope.
void voiceLevels(const cDspVoiceWg& wg, float& now, float& full) noexcept
{
    const cDspVoiceSample& s = wg.m_sample;
    now = full = 0.0f;
    if (s.m_data == nullptr || !s.m_loop || s.m_loopEnd <= s.m_loopStart || s.m_offset >= s.m_dataLength
        || s.m_loopEnd > s.m_dataLength - s.m_offset)
        return;
    const int16_t* data = s.m_data + s.m_offset;
    const uint32_t length = s.m_loopEnd - s.m_loopStart;
    const uint32_t stride = std::max<uint32_t>(1u, length / kLevelPoints);
    full = wg.m_levelScale * static_cast<float>(peakOf(data, s.m_loopStart, s.m_loopEnd, stride));
    float sample = full;
    if (isRising(wg))
    {
        const uint32_t to = static_cast<uint32_t>(wg.m_phase.m_position >> 32) + 1;
        const uint32_t from = to - std::min(length, to - s.m_start);
        sample = std::min(full, wg.m_levelScale * static_cast<float>(peakOf(data, from, to, stride)));
    }
    now = envelopeShare(wg) * sample;
}

// Whether the voice has read past the rise before its loop into the loop itself; a sample
// without a loop never has (its loudest point may lie anywhere).
bool isInLoop(const cDspVoiceWg& wg) noexcept
{
    const cDspVoiceSample& s = wg.m_sample;
    return s.m_loop && (wg.m_loopWrapped || (wg.m_phase.m_position >> 32) >= s.m_loopStart);
}

// One voice's loudest level so far and at its full sound, on one scale: its zone's gain times the
// loudest point of what it plays held (the rise and the loop, or the whole of a sample without
// one), and of what it has read so far, under its envelope. A struck note's loudest point is
// mostly at its start, a reed's or a pipe's in its loop.
void voiceLoudest(const cDspVoiceWg& wg, float& now, float& full) noexcept
{
    const cDspVoiceSample& s = wg.m_sample;
    now = full = 0.0f;
    if (s.m_data == nullptr || s.m_offset >= s.m_dataLength)
        return;
    const uint32_t end = std::min(s.m_dataLength - s.m_offset, s.m_loop ? s.m_loopEnd : s.m_end);
    if (s.m_start >= end)
        return;
    const int16_t* data = s.m_data + s.m_offset;
    const uint32_t stride = std::max<uint32_t>(1u, (end - s.m_start) / kLevelPoints);
    const int loudest = peakOf(data, s.m_start, end, stride);
    int heard = loudest;
    if (!isInLoop(wg))
    {
        const uint64_t read = wg.m_phase.m_position >> 32;
        const uint32_t to = read < end ? static_cast<uint32_t>(read) + 1 : end;
        heard = to > s.m_start ? peakOf(data, s.m_start, to, stride) : 0;
    }
    full = wg.m_levelScale * static_cast<float>(loudest);
    now = envelopeShare(wg) * wg.m_levelScale * static_cast<float>(heard);
}

// The note's level over its full level, its voices still the note's own summed as they sound
// together, each read by `levels` (now, full); 1 when none is, or when every voice has played,
// its attack done and `past` the part that is weighed (mostly so: nothing to weigh).
template <typename Past, typename Levels>
float noteShare(const cPluginVoiceRef* voices, int count, Past past, Levels levels) noexcept
{
    bool any = false, spoken = true;
    for (int i = 0; i < count; ++i)
        if (voices[i].isOwn())
        {
            const cDspVoiceWg& wg = voices[i].m_voice->m_voice.m_generator;
            any = true;
            spoken = spoken && hasPlayed(*voices[i].m_voice) && envelopeShare(wg) >= 1.0f && past(wg);
        }
    if (!any || spoken)
        return 1.0f;
    float now = 0.0f, full = 0.0f;
    for (int i = 0; i < count; ++i)
        if (voices[i].isOwn())
        {
            float voiceNow = 0.0f, voiceFull = 0.0f;
            levels(voices[i].m_voice->m_voice.m_generator, voiceNow, voiceFull);
            if (!hasPlayed(*voices[i].m_voice))
                voiceNow = 0.0f;
            now += voiceNow;
            full += voiceFull;
        }
    return full > 0.0f ? std::clamp(now / full, 0.0f, 1.0f) : 1.0f;
}
}

cPluginComponentSoundOffNoise::cPluginComponentSoundOffNoise()
{
    prepareRecords();
    m_started.reserve(cPluginLayerVoices::kCapacity);
}

float cPluginComponentSoundOffNoise::spokenShare(const cPluginVoiceRef* voices, int count) noexcept
{
    return noteShare(voices, count, [](const cDspVoiceWg& wg) { return !isRising(wg); }, voiceLevels);
}

float cPluginComponentSoundOffNoise::reachedShare(const cPluginVoiceRef* voices, int count) noexcept
{
    return noteShare(voices, count, isInLoop, voiceLoudest);
}

int cPluginComponentSoundOffNoise::takeNoteVoices(const cPluginBase* owner, const cPluginComponent* self, int key,
                                                  cPluginVoiceRef* voices, int room) noexcept
{
    int count = 0;
    if (owner == nullptr)
        return count;
    for (int c = 0; c < owner->getComponentCount(); ++c)
    {
        const auto* layer = dynamic_cast<const cPluginComponentHeldKeys*>(owner->getComponent(c));
        if (layer == nullptr || layer == self)
            continue;
        for (int r = layer->getRecordCount() - 1; r >= 0; --r)
        {
            const cHeldKeyRecord* strike = layer->getRecord(r);
            if (strike == nullptr || strike->m_key != key || strike->m_state != KeyStateOn)
                continue;
            if (const std::vector<cPluginVoiceRef>* kept = strike->keyVoices())
                for (const cPluginVoiceRef& voice : *kept)
                    if (count < room)
                        voices[count++] = voice;
            break;
        }
    }
    return count;
}

void cPluginComponentSoundOffNoise::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    std::vector<cHeldKeyRecord*>& list = records();
    for (size_t i = 0; i < list.size();)
    {
        if (list[i]->m_key == key)
        {
            cLog::getInstance().log(1, "Plugin Component SoundOff clearSameNoteOn: %d", key);
            removeAt(i);
            continue;
        }
        ++i;
    }
    makeRoom();
    auto* record = static_cast<cAllocatedKey*>(acquireRecord());
    record->m_key = key;
    record->m_velocity = velocity;
    record->m_state = KeyStateOn;
    record->m_noteVoiceCount = takeNoteVoices(owner, this, key, record->m_noteVoices, cAllocatedKey::kNoteVoices);
    appendRecord(record);
}

void cPluginComponentSoundOffNoise::finishRecord(cHeldKeyRecord& record, int) noexcept
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    auto& strike = static_cast<cAllocatedKey&>(record);
    const int key = strike.m_key;
    const int velocity = strike.m_velocity;
    // The key layers came first and let their voices go, but a release takes effect at the next
    // block: the voices still tell where the note stood.
    const float reached = cPluginSpokenNotes::noiseGain(reachedShare(strike.m_noteVoices, strike.m_noteVoiceCount));
    const float share = std::min(spokenShare(strike.m_noteVoices, strike.m_noteVoiceCount), reached);
    m_started.clear();
    cPluginLayerVoices::start(owner, key, velocity, kZoneLayer, cPluginZonePlayer::kDisableSustain, m_started);
    if (share < 1.0f)
        for (const cPluginVoiceRef& voice : m_started)
            voice.m_voice->applyLineGains(share, share, share);
    m_started.clear();
    cLog::getInstance().log(1, "Plugin Component SoundOff on: %d(%d) at %.3f", key, velocity, static_cast<double>(share));
}
