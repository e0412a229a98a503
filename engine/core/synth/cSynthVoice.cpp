/*
 * Sets up and updates one synthesizer voice from its zone's generators and modulators. noteOn
 * resolves the zone, plans which settings the streaming sources (pressures, bend) move, then fills
 * the DSP voice in a fixed order and hands it to the audio thread. Later, controllerChanged and
 * sourcesChanged re-make only the groups of settings the changed sources reach, using a table from
 * generator id to update flag. noteOff posts the release and, when the damper follows, stretches
 * the release toward the decay time by the pedal's position. Process-wide state is the note-on
 * serial counter plus two read-only tables.
 */
#include "core/synth/cSynthVoice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <string>

#include "bank/model/cXConversionCache.h"
#include "bank/model/cXConveter.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXSample.h"
#include "bank/model/cXSampleData.h"
#include "bank/model/cXZoneIterator.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "core/synth/CMidiChannel.h"
#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoiceContainer.h"
#include "instruments/voice/cDspVoiceBiquad.h"

namespace
{
// Generator ids read by the voice.
enum GeneratorId : int32_t
{
    kStartOffset = 1,
    kEndOffset = 2,
    kLoopStartOffset = 3,
    kLoopEndOffset = 4,
    kSamplePlayMode = 5,
    kPlayKey = 6,
    kPlayVelocity = 7,
    kRootKey = 8,
    kAttenuation = 10,
    kCoarseTune = 11,
    kFineTune = 12,
    kFilterType = 13,
    kFilterCutoff = 14,
    kFilterResonance = 15,
    kAmpDelay = 16,
    kAmpAttack = 17,
    kAmpHold = 18,
    kAmpDecay = 19,
    kAmpSustain = 20,
    kAmpPreRelease = 21,
    kAmpRelease = 22,
    kPan = 23,
    kKeyToAmpHold = 24,
    kKeyToAmpDecay = 25,
    kModDelay = 30,
    kModAttack = 31,
    kModHold = 32,
    kModDecay = 33,
    kModSustain = 34,
    kModRelease = 35,
    kModEnvToFilter = 36,
    kKeyToModHold = 37,
    kKeyToModDecay = 38,
    kModLfoType = 39,
    kModLfoPolarity = 40,
    kModLfoDelay = 41,
    kModLfoFrequency = 42,
    kModLfoToFilter = 43,
    kVibLfoType = 44,
    kVibLfoPolarity = 45,
    kVibLfoDelay = 46,
    kVibLfoFrequency = 47,
    kModLfoToPitch = 48,
    kVibLfoToPitch = 49,
    kModEnvToPitch = 50,
    kModLfoToVolume = 51,
    kStartDelay = 52,
    kExtendedFineTune = 53,
    kRxTuning = 54,
    kModAttackLevel = 55,
    kModReleaseLevel = 56,
    kModLfoFadeIn = 57,
    kVibLfoFadeIn = 58,
    kPortamentoTime = 59,
    kRandomTune = 60
};

// Modulator sources the voice answers.
enum Source : int32_t
{
    kSourceVelocity = 2,
    kSourceKey = 3,
    kSourcePolyPressure = 10,
    kSourceChannelPressure = 13,
    kSourcePitchBend = 14,
    kSourceBendSensitivity = 16,
    kSourceZoneVelocity = 18,
    kSourceShortening = 19,
    kSourcePluginVolume = 20,
    kSourceController = 128,
    kSourceResetAllControllers = kSourceController + 121
};

// One bit per generator id. Ids must stay below 64, which makeSourcePlans asserts for the update
// table's size.
constexpr uint64_t idBit(int32_t id) noexcept
{
    return uint64_t{ 1 } << id;
}

// The generators that make the read increment, and all those of the pitch group.
constexpr uint64_t kIncrementIds = idBit(kCoarseTune) | idBit(kFineTune) | idBit(kExtendedFineTune) | idBit(kRandomTune);
// Any of the increment ids recomputes the whole read increment in retune; each of the three depth
// ids resets only its own depth.
constexpr uint64_t kPitchIds = kIncrementIds | idBit(kModLfoToPitch) | idBit(kVibLfoToPitch) | idBit(kModEnvToPitch);

// The streaming sources the voice plans for, in the order of its plans.
constexpr int32_t kPlannedKinds[] = { kSourcePolyPressure, kSourceChannelPressure, kSourcePitchBend };

constexpr double kDecibelsPerNeper = 8.6859;
constexpr float kEnvelopeRange = 100.0f;
// Used as a stage length meaning the stage never ends by itself.
constexpr uint32_t kEndless = 0xFFFFFFFFu;
// m_zoneName points here whenever no zone resolved, so logging always has a name to print.
const std::string kNoZoneName = "Voice";

// The process-wide note-on counter: every instance's audio thread starts voices, and channels
// compare it to know whether a voice started since they last looked. 0 is a voice's serial
// before its first start: starts count from 1 and skip 0 when they wrap, so a voice's first
// start changes its serial too.
std::atomic<uint32_t> g_nextSerial{ 1 };

// These clamp 64-bit sums of sample points and generator offsets into the target width instead of
// wrapping.
int32_t clampToInt32(int64_t value) noexcept
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

uint32_t clampToUint32(int64_t value) noexcept
{
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

int16_t clampToInt16(int64_t value) noexcept
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Maps a stage length in ticks to a per-tick coefficient. With range 100, range /
// kDecibelsPerNeper ≈ 11.51, so 0 ticks gives 1.0 and about 11513 ticks give 0.5; longer stages
// give smaller coefficients.
float exponentialCoefficient(uint32_t ticks, float range) noexcept
{
    return static_cast<float>(1.0 / (1.0 + static_cast<double>(ticks) / (range / kDecibelsPerNeper)));
}

// Weights for the half-pedal region. Values up to the threshold give 0, values from the threshold
// to 63 rise linearly toward 0.125 (63 stays just under it), and 64 to 127 give exactly 0.125.
struct HalfPedalTable
{
    float value[128];

    HalfPedalTable() noexcept
    {
        constexpr int t = cSynthVoice::kDamperThreshold;
        for (int i = 0; i < 128; ++i)
        {
            if (i <= t)
                value[i] = 0.0f;
            else if (i < 64)
                value[i] = static_cast<float>(i - t) / static_cast<float>(64 - t) * 0.125f;
            else
                value[i] = 0.125f;
        }
    }
};

// Maps a generator id to the group of settings that must be re-made when a modulator on it
// changes. Ids not listed stay 0, meaning no live update.
struct UpdateTable
{
    uint8_t flags[cSynthVoice::kUpdateTableSize] = {};

    UpdateTable() noexcept
    {
        for (int id : {kAttenuation, kPan, kModLfoToVolume})
            flags[id] = cSynthVoice::kUpdateVolumePan;
        for (int id : {kFilterType, kFilterCutoff, kFilterResonance, kModEnvToFilter, kModLfoToFilter})
            flags[id] = cSynthVoice::kUpdateFilter;
        for (int id : {kCoarseTune, kFineTune, kModLfoToPitch, kVibLfoToPitch, kModEnvToPitch})
            flags[id] = cSynthVoice::kUpdatePitch;
        flags[kVibLfoFrequency] = cSynthVoice::kUpdateVibLfo;
        flags[kModLfoFrequency] = cSynthVoice::kUpdateModLfo;
    }
};
} // namespace

// A function-local static, built once on first use and shared by every voice.
const float* cSynthVoice::getHalfPedalTable() noexcept
{
    static const HalfPedalTable table;
    return table.value;
}

const uint8_t* cSynthVoice::getUpdateTable() noexcept
{
    static const UpdateTable table;
    return table.flags;
}

namespace
{
// Built as the library loads, so no audio thread builds them on a first note.
[[maybe_unused]] const bool g_tablesBuilt = (cSynthVoice::getHalfPedalTable(), cSynthVoice::getUpdateTable(), true);
// The third line sits in the centre whatever the pan: its gain is worked out once, at load.
const float g_centreGain = cXConveter::panToRightGain(0);
}

cSynthVoice::cSynthVoice() : m_zoneName(&kNoZoneName)
{
    // These calls only ensure the tables exist; after the first call they just return the built
    // tables.
    getHalfPedalTable();
    getUpdateTable();
}

cSynthVoice::~cSynthVoice() = default;

// Every generator read goes through m_generators, with this voice passed along with the id.
int32_t cSynthVoice::generator(int32_t id) noexcept
{
    return m_generators.value(id, *this);
}

// Converts seconds to ticks at the amp envelope's rate. For example, 0.5 s at 48000 Hz is 24000
// before voiceTicks.
uint32_t cSynthVoice::envelopeTicks(double seconds) const noexcept
{
    return voiceTicks(seconds * static_cast<double>(m_voice.m_generator.m_ampEnv.getSampleRate()));
}

// Key 60 is neutral. With -1200 timecents, 10 per key and key 72, the scaled value is -1200 + (60
// - 72) * 10 = -1320, so higher keys shorten the time when perKey is positive.
float cSynthVoice::keyScaledSeconds(int32_t timecents, int32_t perKey, int32_t key) noexcept
{
    const int64_t scaled = static_cast<int64_t>(timecents) + (60 - static_cast<int64_t>(key)) * perKey;
    return cXConveter::timecentsToSeconds(clampToInt32(scaled));
}

// Resets the per-use state each time the voice is handed to a container. The random value is drawn
// here once, so random tune stays fixed for this use. The soft pedal is captured at this moment,
// not read later.
void cSynthVoice::attach(cSynthVoiceContainer* container) noexcept
{
    m_container = container;
    m_busLine.reset();
    m_rxTuning = true;
    m_masterTuneOnly = false;
    m_leftLineGain = m_rightLineGain = m_thirdLineGain = 1.0f;
    m_damperActive = false;
    m_damperFollow = false;
    m_layer = 0;
    m_volumeLatched = false;
    m_pluginVolume = 127;
    m_masterKeyTune = container != nullptr ? container->getMasterKeyTune() : 0.0;
    m_portamento = 0;
    m_velocityOverride = -1;
    m_elapsedStart = 0;
    cAudioProcessorThread* engine = container != nullptr ? container->getAudioThread() : nullptr;
    // Without a container or audio thread, random tune sees 0.
    m_random = engine != nullptr ? engine->getRandom().next() : 0;
    m_shortening = 0;
    CMidiChannel* channel = container != nullptr ? container->getMidiChannel() : nullptr;
    m_softPedal = static_cast<uint8_t>(channel != nullptr ? channel->getController(67) : 0);
    m_voice.m_generator.m_gate = 0.0f;
    tellPool();
}

void cSynthVoice::tellPool() noexcept
{
    if (m_pool != nullptr)
        m_pool->voiceChanged(this);
}

void cSynthVoice::kill() noexcept
{
    m_voice.m_generator.m_gate = 0.0f;
    tellPool();
    // A job still waiting for its first block would open its gate again when it starts; with
    // no readable sample it instead ends silently in that block. A job already running no
    // longer looks at this length.
    m_voice.m_generator.m_sample.m_dataLength = 0;
}

// The first call captures CC7; later calls keep that value until attach clears the latch.
// getSourceValue then answers CC7 from the latched value.
void cSynthVoice::latchVolume() noexcept
{
    if (m_volumeLatched)
        return;
    CMidiChannel* channel = m_container != nullptr ? m_container->getMidiChannel() : nullptr;
    m_latchedVolume = static_cast<uint8_t>(channel != nullptr ? channel->getController(7) : 0);
    m_volumeLatched = true;
}

// The depth in cents is fromKey minus toKey: 60 to 64 gives -400. It is held to plus or minus
// kPortamentoLimit.
void cSynthVoice::setPortamento(int fromKey, int toKey) noexcept
{
    const int64_t cents = (static_cast<int64_t>(fromKey) - toKey) * 100;
    m_portamento = static_cast<int32_t>(std::clamp<int64_t>(cents, -kPortamentoLimit, kPortamentoLimit));
    cLog::getInstance().log(1, "Portamento: %d->%d", fromKey, toKey);
}

// Sources the voice owns are answered first, without touching the channel. A missing channel gives
// 0 for each channel source except pitch bend, which answers the bend centre.
int16_t cSynthVoice::getSourceValue(int32_t kind)
{
    switch (kind)
    {
    case kSourceVelocity: return static_cast<int16_t>(m_sourceVelocity);
    case kSourceKey: return static_cast<int16_t>(m_sourceKey);
    case kSourceZoneVelocity: return clampToInt16(getZoneVelocityValue());
    case kSourceShortening: return clampToInt16(m_shortening);
    case kSourcePluginVolume: return clampToInt16(m_pluginVolume);
    case kSourceController + 67: return m_softPedal;
    default: break;
    }
    // The rest read the channel.
    CMidiChannel* channel = m_container != nullptr ? m_container->getMidiChannel() : nullptr;
    switch (kind)
    {
    case kSourcePolyPressure:
    {
        // Poly pressure is looked up for the play key; a key outside 0 to 127 reads as no
        // pressure.
        const int key = static_cast<int16_t>(m_sourceKey);
        return static_cast<int16_t>(channel != nullptr && key >= 0 && key <= 127 ? channel->getPolyphonicPressure(key) : 0);
    }
    case kSourceChannelPressure: return static_cast<int16_t>(channel != nullptr ? channel->getChannelPressure() : 0);
    case kSourcePitchBend: return static_cast<int16_t>(channel != nullptr ? channel->getPitchBend() : CMidiChannel::kBendCentre);
    // With tuning reception off, modulators see a bend sensitivity of 0.
    case kSourceBendSensitivity:
        return static_cast<int16_t>(channel != nullptr && m_rxTuning ? channel->getPitchBendSensitivity() : 0);
    case kSourceController + 7:
        if (m_volumeLatched)
            return m_latchedVolume;
        return static_cast<int16_t>(channel != nullptr ? channel->getController(7) : 0);
    default:
        if (kind >= kSourceController && kind < kSourceController + 128)
            return static_cast<int16_t>(channel != nullptr ? channel->getController(kind - kSourceController) : 0);
        return 0;
    }
}

// Scales the velocity to its position inside the zone's velocity range. For range 64 to 127 and
// velocity 100, (36 * 127) / 64 = 71. For the full range 0 to 127, velocity 127 gives 126.
int cSynthVoice::getZoneVelocityValue() noexcept
{
    const int32_t lo = m_zoneRanges.getLowVelocity();
    const int32_t hi = m_zoneRanges.getHighVelocity();
    const int32_t v = m_zoneKeyNoteVelocity;
    if (lo <= v && v <= hi)
    {
        const int result = static_cast<int>((static_cast<int64_t>(v) - lo) * 127 / (static_cast<int64_t>(hi) - lo + 1));
        cLog::getInstance().log(1, "ZONE: %d, %d, %d", lo, hi, result);
        return result;
    }
    cLog::getInstance().log(3, "Invalid m_zoneKeyNoteVelocity in getZoneVelocityValue!!!");
    return 0;
}

uint32_t cSynthVoice::getNextSerial() noexcept
{
    return g_nextSerial.load(std::memory_order_relaxed);
}

// The serial is taken even when the voice then fails to start. Because fetch_add returns the old
// value, a wrap to 0 takes one more step, so a start never leaves the serial at 0.
void cSynthVoice::noteOn(int key, int velocity, const cXZoneIterator& iterator)
{
    m_serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    if (m_serial == 0)
        m_serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    // A failed lookup leaves no sample, so that nothing stale plays.
    m_sample = nullptr;
    m_zoneName = &kNoZoneName;
    m_zoneRanges = cXZone();
    cXZoneIterator::VoicePair pair;
    if (m_generators.resolve(iterator, pair))
    {
        m_sample = pair.sample;
        m_zoneName = &pair.instrument->getName();
        m_zoneRanges = pair.ranges;
    }
    // The plans are rebuilt before the early return, so they always describe the current
    // modulators.
    makeSourcePlans();

    cLog& log = cLog::getInstance();
    const cXSample* sample = m_sample;
    cAudioProcessorThread* audio = m_container != nullptr ? m_container->getAudioThread() : nullptr;
    if (sample == nullptr || audio == nullptr)
    {
        log.log(3, "Voice not started: %s!!!", sample == nullptr ? "no zone" : "no audio thread");
        return;
    }
    if (log.isEnabled(1))
        log.log(1, "*** On Voice: %s-->%s (%d,%d)***", m_zoneName->c_str(), sample->getName().c_str(), key, velocity);

    // The order matters. setupKey sets the keys and sample rate that retune uses. skipElapsed
    // needs the loop points from setupSample and the increment from updatePitch. The DSP voice is
    // posted last, only when fully set.
    setupKey(key, velocity);
    m_voice.m_type = m_layer;
    setupSample();
    updatePitch();
    skipElapsed();
    updateVolumePan();
    setupAmpEnvelope();
    setupModEnvelope();
    setupPortamento();
    updateModLfo();
    updateVibLfo();
    updateFilter();
    m_voice.setBusLine(m_busLine);

    m_voice.m_finished = false;
    m_voice.m_renderedSamples = 0;
    tellPool();
    audio->postAddVoice(&m_voice);
}

// The pressed key and velocity are stored first, so the play key, play velocity and root key
// generators are read against the pressed values. The play values then replace them for everything
// read afterwards.
void cSynthVoice::setupKey(int key, int velocity) noexcept
{
    m_key = key;
    m_velocity = velocity;
    // Modulators on the play key and velocity read the pressed ones.
    m_sourceKey = static_cast<uint16_t>(key);
    m_sourceVelocity = static_cast<uint16_t>(velocity);
    m_zoneKeyNoteVelocity = m_velocityOverride >= 0 ? m_velocityOverride : velocity;

    const int32_t playKey = generator(kPlayKey);
    // A generator value of -1 means "use the pressed key"; the same rule holds for velocity and
    // for the sample's root key.
    m_playKey = playKey == -1 ? key : playKey;
    const int32_t playVelocity = generator(kPlayVelocity);
    m_playVelocity = playVelocity == -1 ? velocity : playVelocity;

    const cXSample* sample = m_sample;
    const int32_t rootKey = generator(kRootKey);
    m_rootKey = rootKey == -1 ? sample->getRootKey() : rootKey;
    m_pitchCorrection = sample->getFineCorrection();
    m_sourceKey = static_cast<uint16_t>(m_playKey);
    m_sourceVelocity = static_cast<uint16_t>(m_playVelocity);
    m_zoneKeyNoteVelocity = m_velocityOverride >= 0 ? m_velocityOverride : m_playVelocity;
    m_sampleRate = sample->getSampleRate();
    m_rxTuning = generator(kRxTuning) != 0;
}

// Starts a looped voice as if it had already played for m_elapsedStart frames. The count is
// consumed once. Example: start 0, 1000 frames at increment 0.5 gives position 500; with loop 100
// to 400 that wraps to 100 + fmod(400, 300) = 200.
void cSynthVoice::skipElapsed() noexcept
{
    const int32_t frames = m_elapsedStart;
    m_elapsedStart = 0;
    cDspVoiceSample& s = m_voice.m_generator.m_sample;
    if (frames <= 0 || !s.m_loop || s.m_loopEnd <= s.m_loopStart || s.m_loopEnd > s.m_end)
        return;
    double position = static_cast<double>(s.m_start) + frames * m_voice.m_generator.m_pitchIncrement;
    if (position >= s.m_loopEnd)
    {
        const double loop = static_cast<double>(s.m_loopEnd - s.m_loopStart);
        position = s.m_loopStart + std::fmod(position - s.m_loopStart, loop);
    }
    // Held below the loop end so that rounding cannot put the start on the loop end itself.
    s.m_start = static_cast<uint32_t>(std::min(std::lround(position), static_cast<long>(s.m_loopEnd) - 1));
}

void cSynthVoice::setupSample() noexcept
{
    const cXSample* sample = m_sample;
    const cXSampleData* data = sample->getData();
    cDspVoiceSample& s = m_voice.m_generator.m_sample;
    s.m_data = data != nullptr ? data->getWords() : nullptr;
    s.m_lowBytes = data != nullptr ? data->getLowBytes() : nullptr;
    s.m_dataLength = data != nullptr ? data->getCount() : 0;
    // The sample's start is the offset into the shared data; the voice's start, end and loop
    // points are its positions plus the zone's offsets, with no negative values.
    s.m_offset = clampToUint32(sample->getStart());
    s.m_start = clampToUint32(generator(kStartOffset));
    s.m_end = clampToUint32(static_cast<int64_t>(sample->getEnd()) + generator(kEndOffset));
    s.m_loopStart = clampToUint32(static_cast<int64_t>(sample->getLoopStart()) + generator(kLoopStartOffset));
    s.m_loopEnd = clampToUint32(static_cast<int64_t>(sample->getLoopEnd()) + generator(kLoopEndOffset));
    s.m_rate = sample->getSampleRate();
    // The play mode is read from the base value, without modulation. Mode 1 and mode 2 both loop
    // but set different loop modes; any other value plays without a loop.
    switch (m_generators.base(kSamplePlayMode))
    {
    case 1:
        s.m_loop = true;
        s.m_loopMode = 0;
        break;
    case 2:
        s.m_loop = true;
        s.m_loopMode = 1;
        break;
    default:
        s.m_loop = false;
        s.m_loopMode = 0;
        break;
    }
}

// The values read from the container are divided by 100. With tuning reception off, only the
// master tune applies, and only when m_masterTuneOnly is set; otherwise the tuning is 0.
void cSynthVoice::readTuning() noexcept
{
    double tuning = 0.0;
    if (m_container != nullptr)
    {
        if (m_rxTuning)
            tuning = m_container->getKeyTune(m_key) / 100.0 + m_masterKeyTune / 100.0;
        else if (m_masterTuneOnly)
            tuning = m_container->getMasterTune() / 100.0;
    }
    m_tuningSemitones = tuning;
}

void cSynthVoice::updatePitch() noexcept
{
    readTuning();
    retune(kPitchIds);
}

// Tuning changes move only the read increment, so the depth settings are left as they are.
void cSynthVoice::updateTuning() noexcept
{
    readTuning();
    retune(kIncrementIds);
}

// ids selects what to re-make: any increment id rebuilds the whole increment, and each depth id
// resets its own depth.
void cSynthVoice::retune(uint64_t ids) noexcept
{
    cDspVoiceWg& wg = m_voice.m_generator;
    if ((ids & kIncrementIds) != 0)
    {
        const int32_t coarse = generator(kCoarseTune);
        const int32_t fine = generator(kFineTune);
        int64_t extendedFine = generator(kExtendedFineTune);
        const int32_t randomTune = generator(kRandomTune);

        if (randomTune != 0)
        {
            // Folds m_random into 0 to 1999, negative values included. With randomTune 50 and r =
            // 1500, the tune is 50 * 500 / 1000 = 25, added to the extended fine tune.
            const int64_t r = ((static_cast<int64_t>(m_random) % 2000) + 2000) % 2000;
            const int64_t tune = static_cast<int64_t>(randomTune) * (r - 1000) / 1000;
            cLog::getInstance().log(1, "RANDOM TUNE: %d", static_cast<int>(tune));
            extendedFine += tune;
        }

        // Example: key 72, root 60 and no other tuning give 12 semitones and a ratio of 2. A 44100
        // Hz sample on a 48000 Hz engine then reads 44100 / 48000 * 2 = 1.8375 frames per output
        // frame.
        double semitones = static_cast<double>(coarse) + static_cast<double>(m_playKey) -
                           static_cast<double>(m_rootKey) +
                           (static_cast<double>(fine) + m_pitchCorrection) / 100.0 +
                           static_cast<double>(extendedFine) / 10000.0;
        semitones += m_tuningSemitones;
        // exp2 rather than pow: a bend re-makes this for every voice it reaches.
        const double ratio = std::exp2(semitones / 12.0);
        wg.setPitchIncrement(static_cast<double>(m_sampleRate) / static_cast<double>(wg.getEngineRate()) * ratio);
    }
    if ((ids & idBit(kModLfoToPitch)) != 0)
        wg.setModLfoToPitch(static_cast<float>(generator(kModLfoToPitch)));
    if ((ids & idBit(kVibLfoToPitch)) != 0)
        wg.setVibLfoToPitch(static_cast<float>(generator(kVibLfoToPitch)));
    if ((ids & idBit(kModEnvToPitch)) != 0)
        wg.setModEnvToPitch(static_cast<float>(generator(kModEnvToPitch)));
}

// Pan gains are stored so that applyLineGains can recombine them later without reading the
// generators again.
void cSynthVoice::updateVolumePan() noexcept
{
    const int32_t attenuation = generator(kAttenuation);
    const int32_t pan = generator(kPan);
    cDspVoiceWg& wg = m_voice.m_generator;
    wg.setGain(cXConveter::centibelsToGain(attenuation));
    m_panLeftGain = cXConveter::panToLeftGain(pan);
    m_panRightGain = cXConveter::panToRightGain(pan);
    applyPannedLineGains();
    wg.setModLfoToVolume(static_cast<float>(generator(kModLfoToVolume)));

    // The silence test compares against the level without controller-driven attenuation.
    wg.setLevelScale(cXConveter::centibelsToGain(m_generators.noteOnValue(kAttenuation, *this)));
}

void cSynthVoice::applyLineGains(float left, float right, float third) noexcept
{
    // An organ's level changes move only these; the generators stay as the last update left
    // them, so the modulator walk is not needed.
    setLineGains(left, right, third);
    applyPannedLineGains();
}

// The left and right outputs take pan times line gain; the third line always uses the centre gain,
// whatever the pan.
void cSynthVoice::applyPannedLineGains() noexcept
{
    cDspVoiceWg& wg = m_voice.m_generator;
    wg.setLeftGain(m_panLeftGain * m_leftLineGain);
    wg.setRightGain(m_panRightGain * m_rightLineGain);
    wg.setThirdLineGain(g_centreGain * m_thirdLineGain);
}

// Decay and release are exponential stages with range 100. Sustain never ends until release or
// endSustain shortens it. The sustain level is held to at most 1. m_decayTime and m_releaseTime
// are kept for the damper.
void cSynthVoice::setupAmpEnvelope() noexcept
{
    cDspVoiceWg& wg = m_voice.m_generator;
    cDspVoiceEnvADSR& env = wg.m_ampEnv;

    wg.setStartDelay(cXConveter::timecentsToSeconds(generator(kStartDelay)));
    env.m_delay.m_length = envelopeTicks(cXConveter::timecentsToSeconds(generator(kAmpDelay)));
    env.m_attack.m_length = envelopeTicks(cXConveter::timecentsToSeconds(generator(kAmpAttack)));
    env.m_attack.m_target = 1.0f;
    env.m_hold.m_length = envelopeTicks(keyScaledSeconds(generator(kAmpHold), generator(kKeyToAmpHold), m_key));

    m_decayTime = keyScaledSeconds(generator(kAmpDecay), generator(kKeyToAmpDecay), m_key);
    const uint32_t decayTicks = envelopeTicks(m_decayTime);
    env.m_decay.m_length = decayTicks;
    env.m_decay.m_range = kEnvelopeRange;
    env.m_decay.m_coefficient = exponentialCoefficient(decayTicks, kEnvelopeRange);
    env.m_decay.m_target = std::min(1.0f, cXConveter::centibelsToGain(generator(kAmpSustain)));
    // Counters start at 0, so applyDamper can add elapsed release ticks to a new length.
    env.m_decay.m_counter = 0;

    env.m_sustain.m_length = kEndless;
    env.m_preRelease.m_length = envelopeTicks(cXConveter::timecentsToSeconds(generator(kAmpPreRelease)));

    m_releaseTime = cXConveter::timecentsToSeconds(generator(kAmpRelease));
    const uint32_t releaseTicks = envelopeTicks(m_releaseTime);
    env.m_release.m_length = releaseTicks;
    env.m_release.m_range = kEnvelopeRange;
    env.m_release.m_coefficient = exponentialCoefficient(releaseTicks, kEnvelopeRange);
    env.m_release.m_target = 0.0f;
    env.m_release.m_counter = 0;

    env.m_end.m_length = kEndless;
    env.m_end.m_fixedValue = 0.0f;
}

// The end stage holds the release level, so after release the mod envelope stays at that level
// instead of dropping to 0.
void cSynthVoice::setupModEnvelope() noexcept
{
    cDspVoiceModEnvADSR& env = m_voice.m_generator.m_modEnv;
    env.m_delay.m_length = envelopeTicks(cXConveter::timecentsToSeconds(generator(kModDelay)));
    env.m_attack.m_length = envelopeTicks(cXConveter::timecentsToSeconds(generator(kModAttack)));
    env.m_attack.m_target = cXConveter::permilleToLevel(generator(kModAttackLevel));
    env.m_hold.m_length = envelopeTicks(keyScaledSeconds(generator(kModHold), generator(kKeyToModHold), m_key));
    env.m_decay.m_length = envelopeTicks(keyScaledSeconds(generator(kModDecay), generator(kKeyToModDecay), m_key));
    env.m_decay.m_target = cXConveter::permilleToLevel(generator(kModSustain));
    env.m_sustain.m_length = kEndless;
    const float releaseLevel = cXConveter::permilleToLevel(generator(kModReleaseLevel));
    env.m_release.m_length = envelopeTicks(cXConveter::timecentsToSeconds(generator(kModRelease)));
    env.m_release.m_target = releaseLevel;
    env.m_end.m_length = kEndless;
    env.m_end.m_fixedValue = releaseLevel;
}

// The start stage lasts 2 ms at 1 only when there is both a key distance and a glide time; the
// glide stage then falls to 0 over the portamento time.
void cSynthVoice::setupPortamento() noexcept
{
    const float glideSeconds = cXConveter::timecentsToSeconds(generator(kPortamentoTime));
    cDspVoiceWg& wg = m_voice.m_generator;
    cDspVoicePortEnvADSR& env = wg.m_portEnv;
    env.m_start.m_length = envelopeTicks(0.002);
    env.m_start.m_fixedValue = m_portamento != 0 && glideSeconds != 0.0f ? 1.0f : 0.0f;
    env.m_glide.m_length = envelopeTicks(glideSeconds);
    env.m_glide.m_target = 0.0f;
    env.m_end.m_length = kEndless;
    env.m_end.m_fixedValue = 0.0f;
    wg.setPortamentoDepth(static_cast<float>(m_portamento));
}

// A shape outside triangle to noise leaves the LFO's current shape unchanged; the other settings
// are always applied.
void cSynthVoice::setupLfo(cDspVoiceLfo& lfo, int32_t shapeId, int32_t polarityId, int32_t delayId,
                           int32_t fadeInId, int32_t frequencyId) noexcept
{
    const int32_t shape = generator(shapeId);
    if (shape >= cDspVoiceLfo::kTriangle && shape <= cDspVoiceLfo::kNoise)
        lfo.setShape(shape);
    lfo.setBipolar(generator(polarityId) != 0);
    lfo.setDelay(cXConveter::timecentsToSeconds(generator(delayId)));
    lfo.setFadeIn(cXConveter::timecentsToSeconds(generator(fadeInId)));
    lfo.setFrequency(cXConveter::absoluteCentsToHz(generator(frequencyId)));
}

void cSynthVoice::updateVibLfo() noexcept
{
    setupLfo(m_voice.m_generator.m_vibLfo, kVibLfoType, kVibLfoPolarity, kVibLfoDelay, kVibLfoFadeIn,
             kVibLfoFrequency);
}

void cSynthVoice::updateModLfo() noexcept
{
    setupLfo(m_voice.m_generator.m_modLfo, kModLfoType, kModLfoPolarity, kModLfoDelay, kModLfoFadeIn,
             kModLfoFrequency);
}

void cSynthVoice::updateFilter() noexcept
{
    cDspVoiceWg& wg = m_voice.m_generator;
    // One cache for every voice, so each resonance value is converted to Q only once. The lambda
    // treats the generator as centibels and divides by 10.
    static cXConversionCache<> qCache;
    const float q = qCache.get(generator(kFilterResonance), [](int32_t centibels) {
        return cDspVoiceBiquad::resonanceToQ(static_cast<float>(centibels) / 10.0f);
    });
    wg.setFilter(generator(kFilterType), static_cast<float>(generator(kFilterCutoff)), q, 0.0f);
    wg.setModEnvToFilter(static_cast<float>(generator(kModEnvToFilter)));
    wg.setModLfoToFilter(static_cast<float>(generator(kModLfoToFilter)));
}

// The indices follow kPlannedKinds; any other kind has no plan.
const cSynthVoice::SourcePlan* cSynthVoice::planOf(int kind) const noexcept
{
    switch (kind)
    {
    case kSourcePolyPressure: return &m_plans[0];
    case kSourceChannelPressure: return &m_plans[1];
    case kSourcePitchBend: return &m_plans[2];
    default: return nullptr;
    }
}

// For each modulator whose destination has an update flag, each planned source it uses (as source
// or as amount source) collects that flag and the destination's id bit. For example, bend on fine
// tune gives plan 2 the pitch flag and bit 12, so a bend rebuilds the increment.
void cSynthVoice::makeSourcePlans() noexcept
{
    static_assert(std::size(kPlannedKinds) == kPlannedSources, "one plan per planned source");
    static_assert(kUpdateTableSize <= 64, "one id bit per generator the update table knows");
    for (SourcePlan& plan : m_plans)
        plan = SourcePlan();
    const uint8_t* table = getUpdateTable();
    for (const cXModulator& m : m_generators.modulators())
    {
        const uint32_t destination = static_cast<uint32_t>(m.m_key.m_destination);
        // The unsigned cast also sends negative destinations to the skip.
        if (destination >= static_cast<uint32_t>(kUpdateTableSize) || table[destination] == 0)
            continue;
        for (int i = 0; i < kPlannedSources; ++i)
            if (m.m_key.m_source.m_kind == kPlannedKinds[i] || m.m_key.m_amountSource.m_kind == kPlannedKinds[i])
            {
                m_plans[i].flags = static_cast<uint8_t>(m_plans[i].flags | table[destination]);
                m_plans[i].ids |= idBit(static_cast<int32_t>(destination));
            }
    }
}

void cSynthVoice::applyUpdates(int32_t flags, uint64_t pitchIds) noexcept
{
    if (flags & kUpdateVolumePan)
        updateVolumePan();
    if (flags & kUpdateFilter)
        updateFilter();
    if (flags & kUpdatePitch)
        retune(pitchIds);
    if (flags & kUpdateVibLfo)
        updateVibLfo();
    if (flags & kUpdateModLfo)
        updateModLfo();
}

// Reset all controllers re-makes volume, filter and the whole pitch group. It skips the LFOs,
// which no case here ties to a controller reset.
void cSynthVoice::controllerChanged(int source) noexcept
{
    if (source == kSourceResetAllControllers)
    {
        updateVolumePan();
        updateFilter();
        updatePitch();
        // The damper pedal went up with the rest: a release it was holding ends as it would.
        if (m_damperActive)
            updateDamper();
        return;
    }

    // The bend and the pressures come in streams: what they move was found at the note's start,
    // and of the pitch only the settings their modulators feed are made again.
    int32_t flags = 0;
    uint64_t pitchIds = kPitchIds;
    if (const SourcePlan* plan = planOf(source))
    {
        flags = plan->flags;
        pitchIds = plan->ids;
    }
    else
    {
        // A controller that no modulator of the voice reads (the RPN selectors and data entry of
        // every tone change's tuning resend, say) changes none of its generators.
        const int cc = source - kSourceController;
        // Any source that is not a controller number (below 0 or 128 and up) always walks the
        // modulators; only controllers are first checked against what the generators read.
        const bool read = cc < 0 || cc >= 128 || m_generators.readsController(cc);
        flags = read ? m_generators.modulators().collectUpdateFlags(getUpdateTable(), kUpdateTableSize, source) : 0;
    }
    applyUpdates(flags, pitchIds);

    // The damper is re-applied after the updates, only for a voice already in a damper-held
    // release.
    if (source == kSourceController + 64 && m_damperActive)
        updateDamper();
}

// sources is a 256-bit set of changed kinds, four 64-bit words. Kind 14 is bit 14 of word 0; kind
// 192 (controller 64) is bit 0 of word 3.
void cSynthVoice::sourcesChanged(const uint64_t (&sources)[4]) noexcept
{
    const auto has = [&sources](int kind) { return ((sources[kind >> 6] >> (kind & 63)) & 1u) != 0; };
    int32_t flags = 0;
    uint64_t pitchIds = 0;
    for (const int32_t kind : kPlannedKinds)
        if (has(kind))
        {
            const SourcePlan* plan = planOf(kind);
            flags |= plan->flags;
            pitchIds |= plan->ids;
        }
    // Controllers are kinds 128 to 255: the modulators are walked only when one they read moved.
    uint64_t read[2] = {};
    m_generators.addReadControllers(read);
    if ((read[0] & sources[2]) != 0 || (read[1] & sources[3]) != 0)
    {
        const uint64_t controllers[4] = { 0, 0, sources[2], sources[3] };
        const int32_t controllerFlags =
            m_generators.modulators().collectUpdateFlags(getUpdateTable(), kUpdateTableSize, controllers);
        flags |= controllerFlags;
        // A controller that reaches the pitch group rebuilds all of it, since the walk does not
        // say which ids it touched.
        if ((controllerFlags & kUpdatePitch) != 0)
            pitchIds = kPitchIds;
    }
    applyUpdates(flags, pitchIds);
}

// A voice that is not busy, or has no container, is left alone; the release is posted only when an
// audio thread exists.
void cSynthVoice::noteOff(int, int) noexcept
{
    // The names live in the bank: read them only for a sounding voice, whose bank is loaded.
    cLog& log = cLog::getInstance();
    const cXSample* sample = m_sample;
    if (log.isEnabled(1) && isBusy())
        log.log(1, "*** Off Voice: %s-->%s ***", m_zoneName->c_str(), sample != nullptr ? sample->getName().c_str() : "");
    if (!isBusy() || m_container == nullptr)
        return;
    if (cAudioProcessorThread* audio = m_container->getAudioThread())
        audio->postReleaseVoice(&m_voice);
    if (m_damperFollow)
    {
        m_damperActive = true;
        // Setting the current release time to the plain release first makes applyDamper return
        // early when the pedal is up, leaving the release as posted.
        m_currentReleaseTime = m_releaseTime;
        updateDamper();
    }
}

// Restores the plain release time while the voice is held, then clears the damper state.
void cSynthVoice::freeFromDamper() noexcept
{
    if (m_damperActive)
        applyDamper(0);
    resetDamper();
}

void cSynthVoice::updateDamper() noexcept
{
    CMidiChannel* channel = m_container != nullptr ? m_container->getMidiChannel() : nullptr;
    applyDamper(channel != nullptr ? channel->getController(64) : 0);
}

// At or below the threshold the release time is used, at 64 and up the decay time, and in between
// decay * table + release. Example: decay 2 s, release 0.3 s, pedal 127 gives 2 s.
void cSynthVoice::applyDamper(int value) noexcept
{
    const int d = std::clamp(value, 0, 127);
    float x = m_releaseTime;
    if (d > kDamperThreshold)
        x = d >= 64 ? m_decayTime : m_decayTime * getHalfPedalTable()[d] + m_releaseTime;
    if (x == m_currentReleaseTime)
        return;
    m_currentReleaseTime = x;

    cDspVoiceEnvExponetial& release = m_voice.m_generator.m_ampEnv.m_release;
    const uint32_t n = envelopeTicks(x);
    // Ticks already spent in release are added, so n ticks remain from now; the sum is held to
    // kEndless.
    const uint64_t length = static_cast<uint64_t>(n) + release.m_counter;
    release.m_length = length > kEndless ? kEndless : static_cast<uint32_t>(length);
    release.m_coefficient = exponentialCoefficient(n, release.m_range);
}

// Changes only looped voices: sustain and release are cut to zero length.
void cSynthVoice::disableSustain() noexcept
{
    cDspVoiceWg& wg = m_voice.m_generator;
    if (!wg.m_sample.m_loop)
        return;
    wg.m_ampEnv.m_sustain.m_length = 0;
    wg.m_ampEnv.m_release.m_length = 0;
    wg.m_ampEnv.m_release.m_counter = 0;
    wg.m_ampEnv.m_release.m_coefficient = 1.0f;
}

// Only looped voices leave sustain at once; release keeps its length.
void cSynthVoice::endSustain() noexcept
{
    cDspVoiceWg& wg = m_voice.m_generator;
    if (wg.m_sample.m_loop)
        wg.m_ampEnv.m_sustain.m_length = 0;
}
