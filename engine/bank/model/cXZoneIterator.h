#pragma once

#include <cstdint>

#include "bank/model/cXGenerator.h"
#include "bank/model/cXZone.h"

class cXGeneratorList;
class cXInstrument;
class cXInstrumentZone;
class cXModulatorList;
class cXPreset;
class cXPresetZone;
class cXSample;
class cXVoiceZone;

// Walks the (preset zone, instrument zone) pairs of a preset that sound for one key, one
// velocity and one component layer, and merges the current pair into the zone a voice plays.
// Lives on the caller's stack for one note-on; the bank must outlive it.
class cXZoneIterator
{
public:
    cXZoneIterator(const cXPreset* preset, int key, int velocity, int componentType);
    virtual ~cXZoneIterator();

    bool first();
    void next();
    bool isEnd() const { return m_presetZoneIndex == -1 || m_instrumentZoneIndex == -1; }
    void reset();
    // Off: the voice gets the disabled default set, so only the zones' own modulators (and
    // plug-in volume to attenuation) act.
    void setUseDefaultModulators(bool use) { m_useDefaultModulators = use; }
    // Without the default modulators, the voices still follow the pitch wheel.
    void setFollowPitchBend(bool follow) { m_followPitchBend = follow; }

    int getPresetZoneIndex() const { return m_presetZoneIndex; }
    int getInstrumentZoneIndex() const { return m_instrumentZoneIndex; }

    void getVoiceZone(cXVoiceZone& voiceZone) const;
    // What a voice plays of the current pair, looked up once.
    struct VoicePair
    {
        const cXSample* sample = nullptr;
        const cXInstrument* instrument = nullptr;
        cXZone ranges; // key and velocity ranges of both zones, intersected
        // The merged modulators: the shared default (or disabled) list itself when no level of
        // the pair has modulators of its own, else the caller's scratch list holding the merge.
        const cXModulatorList* modulators = nullptr;
    };
    // The current pair as getVoiceZone merges it, without building its generator list: the
    // generators go into a table by id that holds the defaults (the instrument level's amounts
    // replace them, the preset level's are added on top, saturating; ids at or above `count`,
    // at most 64, are left out), the modulators into `scratch` only when the pair has its own.
    // False, leaving table and pair alone, when the iterator stands on no pair.
    bool getVoicePair(int32_t* amounts, int32_t count, cXModulatorList& scratch, VoicePair& pair) const;
    cXGenerator getGenerator(int32_t id) const;
    cXSample* getSample() const;
    void getDefaultModulators(cXModulatorList& list) const;
    const cXModulatorList& disabledList() const noexcept;
    void getGenerators(cXGeneratorList& list) const;
    void getModulators(cXModulatorList& list) const;

private:
    bool seek(int presetZone, int instrumentZone);
    // The current pair, or false after logging errorLine when there is none.
    bool current(const cXPresetZone*& presetZone, const cXInstrumentZone*& instrumentZone,
                 const char* errorLine) const;
    void mergeGenerators(cXGeneratorList& list, const cXPresetZone& presetZone,
                         const cXInstrumentZone& instrumentZone) const;
    void mergeModulators(cXModulatorList& list, const cXPresetZone& presetZone,
                         const cXInstrumentZone& instrumentZone) const;

    const cXPreset* m_preset;
    int32_t m_key;
    int32_t m_velocity;
    int32_t m_componentType;
    int32_t m_presetZoneIndex = -1;
    int32_t m_instrumentZoneIndex = -1;
    bool m_useDefaultModulators = true;
    bool m_followPitchBend = false;
};
