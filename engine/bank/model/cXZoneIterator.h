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

    int getPresetZoneIndex() const { return m_presetZoneIndex; }
    int getInstrumentZoneIndex() const { return m_instrumentZoneIndex; }

    void getVoiceZone(cXVoiceZone& voiceZone) const;
    // The current pair's generators as getVoiceZone merges them, written into a table by id
    // that holds the defaults: the instrument level's amounts replace them and the preset
    // level's are added on top (saturating). Ids at or above `count` (at most 64) are left out.
    // False, leaving the table alone, when the iterator stands on no pair.
    bool mergeGeneratorsInto(int32_t* amounts, int32_t count) const;
    // The current pair's modulators as getVoiceZone merges them: the shared default (or
    // disabled) list itself when no level of the pair has modulators of its own, else
    // `scratch` refilled with the merge. Null when the iterator stands on no pair.
    const cXModulatorList* mergedModulators(cXModulatorList& scratch) const;
    // The current pair's instrument, for its name; null when there is none.
    const cXInstrument* getInstrument() const;
    // Key and velocity ranges of the current pair, intersected (0..127 when there is none).
    cXZone getRanges() const;
    cXGenerator getGenerator(int32_t id) const;
    cXSample* getSample() const;
    void getDefaultModulators(cXModulatorList& list) const;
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
};
