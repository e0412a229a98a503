#pragma once

#include <cstdint>
#include <string>

#include "bank/model/cXModulatorSourceGet.h"
#include "bank/model/cXZone.h"
#include "core/mixer/cDspBusLine.h"
#include "core/synth/cSynthVoiceGenerators.h"
#include "instruments/voice/cDspVoice.h"

class cSynthVoiceContainer;
class cSynthVoiceFactory;
class cXSample;
class cXZoneIterator;

// The logical side of one playing note: turns a matched bank zone into the settings of its
// embedded voice job, starts and releases that job through the audio message queue, and
// recomputes settings when controllers, bend, tuning or the damper pedal change. It is also
// the modulator-source reader of its zone.
//
// Voices are built once by the voice pool and reused. Each noteOn stamps a new serial from a
// process-wide counter; whoever keeps a voice compares the serial before acting on it later,
// since the pool may have handed the voice to another note meanwhile.
class cSynthVoice : public cXModulatorSourceGet
{
public:
    static constexpr int kDamperThreshold = 10;      // controller 64 values up to this count as up
    static constexpr int kUpdateTableSize = 62;      // one entry per generator id
    static constexpr int kPortamentoLimit = 200;     // cents

    enum UpdateFlag
    {
        kUpdateVolumePan = 1,
        kUpdateFilter = 2,
        kUpdatePitch = 4,
        kUpdateVibLfo = 8,
        kUpdateModLfo = 16
    };

    cSynthVoice();
    ~cSynthVoice() override;

    cSynthVoice(const cSynthVoice&) = delete;
    cSynthVoice& operator=(const cSynthVoice&) = delete;

    int16_t getSourceValue(int32_t kind) override;

    // Pool and channel.
    void attach(cSynthVoiceContainer* container) noexcept;
    void kill() noexcept;
    void latchVolume() noexcept;

    // Per-note settings, before noteOn.
    void setBusLine(const cDspBusLine& busLine) noexcept { m_busLine = busLine; }
    void setPortamento(int fromKey, int toKey) noexcept;
    void setLayer(int layer) noexcept { m_layer = layer; }
    void setPluginVolume(int volume) noexcept { m_pluginVolume = volume < 0 ? 0 : (volume > 127 ? 127 : volume); }
    void setVelocityOverride(int velocity) noexcept { m_velocityOverride = velocity; }
    // The next note starts as though it had sounded `frames` already: its looped sample is read
    // on from where it would be by then, so a voice joining others of its key meets them in the
    // phase it would had they started together. Taken by that note only.
    void setElapsedStart(int32_t frames) noexcept { m_elapsedStart = frames > 0 ? frames : 0; }
    void setLineGains(float left, float right, float third) noexcept
    {
        m_leftLineGain = left;
        m_rightLineGain = right;
        m_thirdLineGain = third;
    }
    void setShortening(int shortening) noexcept { m_shortening = shortening; }
    void setMasterTuneOnly(bool masterTuneOnly) noexcept { m_masterTuneOnly = masterTuneOnly; }

    // Starts the note on the iterator's current zone. A voice whose zone cannot sound (no
    // valid zone, no container) logs an error and stays idle.
    void noteOn(int key, int velocity, const cXZoneIterator& iterator);
    void noteOff(int key, int velocity) noexcept;

    void enableDamperRelease() noexcept { m_damperFollow = true; }
    // The release ignores the damper pedal from now on.
    void resetDamper() noexcept
    {
        m_damperFollow = false;
        m_damperActive = false;
    }
    // A release that follows the damper pedal goes on as with the pedal up and stops following
    // it: the pedal holding it down is another keyboard's.
    void freeFromDamper() noexcept;
    void disableSustain() noexcept;
    void endSustain() noexcept;

    void controllerChanged(int source) noexcept;
    // What controllerChanged gives for every source of a set in turn, made once: the sources
    // whose changes the channel held for the block (bit k of sources[k / 64] for source kind k;
    // the bend, the pressures and the controllers other than the damper and the channel-mode
    // messages). Each setting it makes again is computed from the sources as they stand, so the
    // result is the one the changes made one by one would have left.
    void sourcesChanged(const uint64_t (&sources)[4]) noexcept;
    // Reads the tuning again and recomputes the pitch (the note starts).
    void updatePitch() noexcept;
    // Reads the tuning again and recomputes what it moves: the pitch increment alone (the
    // tuning changed; the modulation depths do not read it).
    void updateTuning() noexcept;
    void updateVolumePan() noexcept;
    // Sets the line gains and re-applies them alone, with the pan of the last volume/pan update:
    // what updateVolumePan gives when nothing but the line gains moved since.
    void applyLineGains(float left, float right, float third) noexcept;
    void updateFilter() noexcept;
    void updateVibLfo() noexcept;
    void updateModLfo() noexcept;
    void updateDamper() noexcept;
    void applyDamper(int value) noexcept;

    int getZoneVelocityValue() noexcept;

    // Busy from noteOn until the render finishes the job.
    bool isBusy() const noexcept { return !m_voice.m_finished; }
    uint32_t getSerial() const noexcept { return m_serial; }
    // The serial the next noteOn stamps: it moves whenever a voice starts.
    static uint32_t getNextSerial() noexcept;
    // The pool's view: the signal level and the samples rendered since the start.
    float getLevel() const noexcept { return m_voice.m_generator.m_level; }
    int32_t getAge() const noexcept { return m_voice.m_renderedSamples; }
    bool isKilled() const noexcept { return m_voice.m_generator.m_gate == 0.0f; }
    cDspVoice& getVoiceJob() noexcept { return m_voice; }
    // The pool that built the voice; told whenever the voice changes its pool state.
    void setPool(cSynthVoiceFactory* pool) noexcept { m_pool = pool; }
    // The sample of the zone the voice last started; null when it started none.
    const cXSample* getSample() const noexcept { return m_sample; }
    cSynthVoiceContainer* getContainer() const noexcept { return m_container; }
    // Adds the MIDI controllers this voice's modulators read to mask: for any other controller
    // controllerChanged does nothing.
    void addReadControllers(uint64_t (&mask)[2]) const noexcept { m_generators.addReadControllers(mask); }
    // Whether any modulator of the voice moves a setting with the modulator source kind (the bend,
    // channel or key pressure; for any other kind, whether it may).
    bool readsSource(int kind) const noexcept
    {
        const SourcePlan* plan = planOf(kind);
        return plan == nullptr || plan->flags != 0;
    }
    // Asks for the lines a walk over the pool reads of each voice (its channel, whether it
    // sounds, the controllers it reads), so that their misses overlap.
    void prefetchState() const noexcept
    {
        __builtin_prefetch(&m_container, 0, 0);
        __builtin_prefetch(&m_voice.m_finished, 0, 0);
        m_generators.prefetchReadControllers();
    }

    static const float* getHalfPedalTable() noexcept;
    static const uint8_t* getUpdateTable() noexcept;

    cSynthVoiceContainer* m_container = nullptr;
    // The zone the voice plays: its sample, its instrument's name (for the log) and the key and
    // velocity ranges of its zone pair; the generators and modulators are in m_generators.
    const cXSample* m_sample = nullptr;
    const std::string* m_zoneName;
    cXZone m_zoneRanges;
    cSynthVoiceGenerators m_generators;
    cDspVoice m_voice;
    cDspBusLine m_busLine;
    int32_t m_key = 0;
    int32_t m_velocity = 0;
    int32_t m_playKey = 0;
    int32_t m_playVelocity = 0;
    uint16_t m_sourceKey = 0;
    uint16_t m_sourceVelocity = 0;
    int32_t m_zoneKeyNoteVelocity = 0;
    int32_t m_velocityOverride = -1;
    int32_t m_elapsedStart = 0;
    int32_t m_pluginVolume = 127;
    int32_t m_rootKey = 60;
    int32_t m_pitchCorrection = 0;
    int32_t m_sampleRate = 48000;
    uint32_t m_serial = 0;
    bool m_rxTuning = true;
    bool m_masterTuneOnly = false;
    uint8_t m_softPedal = 0;
    uint8_t m_latchedVolume = 0;
    bool m_volumeLatched = false;
    bool m_damperActive = false;
    bool m_damperFollow = false;
    float m_decayTime = 0.0f;
    float m_releaseTime = 0.0f;
    float m_currentReleaseTime = 0.0f;
    int32_t m_layer = 0;
    double m_masterKeyTune = 0.0;
    float m_leftLineGain = 1.0f;
    float m_rightLineGain = 1.0f;
    float m_thirdLineGain = 1.0f;
    int32_t m_portamento = 0;
    int32_t m_random = 0;
    int32_t m_shortening = 0;
    // The key (as the channel received it) of the note whose key-down, key-up or choke started
    // the voice, so its sound is that note's until the voice ends; -1 for a voice started by
    // anything else (a pedal's noise, an organ's wheels).
    int32_t m_noteKey = -1;

private:
    // What one of the sources that stream (the bend, channel and key pressure) moves in this
    // voice: the groups of settings and the generator ids its modulators aim at, found once per
    // note, so that a message touches only those.
    struct SourcePlan
    {
        uint64_t ids = 0;
        uint8_t flags = 0;
    };
    static constexpr int kPlannedSources = 3;
    SourcePlan m_plans[kPlannedSources];
    const SourcePlan* planOf(int kind) const noexcept;
    void makeSourcePlans() noexcept;
    // The tuning's share of the pitch in semitones, as the last updatePitch read it.
    double m_tuningSemitones = 0.0;
    void readTuning() noexcept;
    // Recomputes the pitch settings fed by the generator ids given, the tuning as last read.
    void retune(uint64_t ids) noexcept;
    // Makes again the settings the update flags name, the pitch's only from the generator ids given.
    void applyUpdates(int32_t flags, uint64_t pitchIds) noexcept;

    cSynthVoiceFactory* m_pool = nullptr;
    // The pan law's gains from the last volume/pan update, before the line gains.
    float m_panLeftGain = 1.0f;
    float m_panRightGain = 1.0f;

    void tellPool() noexcept;
    // The line gains times the pan law's gains, to the wave generator.
    void applyPannedLineGains() noexcept;
    // Generator `id` of the zone with all its modulators applied.
    int32_t generator(int32_t id) noexcept;
    void setupKey(int key, int velocity) noexcept;
    void setupSample() noexcept;
    // Moves the sample's start on by the elapsed frames set for this note.
    void skipElapsed() noexcept;
    void setupAmpEnvelope() noexcept;
    void setupModEnvelope() noexcept;
    void setupPortamento() noexcept;
    void setupLfo(cDspVoiceLfo& lfo, int32_t shapeId, int32_t polarityId, int32_t delayId, int32_t fadeInId,
                  int32_t frequencyId) noexcept;
    uint32_t envelopeTicks(double seconds) const noexcept;
    // Timecents of a time generator plus a key-scaled offset, in seconds.
    static float keyScaledSeconds(int32_t timecents, int32_t perKey, int32_t key) noexcept;
};
