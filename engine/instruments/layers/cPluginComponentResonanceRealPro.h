#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cLayerRecordList.h"
#include "instruments/layers/cPluginComponent.h"
#include "instruments/model/cPluginCurve.h"

// One key that is down: its velocity and the time of its note-on in milliseconds.
class cResoRealKeyNote
{
public:
    cResoRealKeyNote() noexcept = default;
    virtual ~cResoRealKeyNote() = default;

    int32_t m_key = 0;
    int32_t m_velocity = 0;
    int32_t m_time = 0;
};

// One resonance sound: the free strings that carry it (never empty), the key it sounds at, the
// key whose strike set it sounding, the velocity its voices started with, its start time and the
// voices.
class cResoRealAllocatedVoice : public cLayerRecord
{
public:
    cResoRealAllocatedVoice();

    void clear() noexcept override
    {
        m_sourceKeys.clear();
        m_struckBy = -1;
        cLayerRecord::clear();
    }

    std::vector<int32_t> m_sourceKeys;
    int32_t m_struckBy = -1;
    int32_t m_time = 0;
};

// Sympathetic string resonance of the acoustic piano (zone layer 12). A struck key makes the
// free strings at harmonic intervals below and above it sound: a string is free while its key
// is down, the sostenuto pedal holds it or the sustain pedal lifts its damper. Each resonance
// is released as soon as none of the strings that carry it is free. A deeper sustain-pedal step
// re-excites the strings from the keys still held. A polyphony limit, a loudness comparison
// between resonances of one key and a merge step keep the resonances few.
class cPluginComponentResonanceRealPro : public cPluginComponent
{
public:
    static constexpr int kKeyCount = 128;
    static constexpr int kZoneLayer = 12;
    static constexpr int kHighestResonantKey = 91;
    static constexpr int kPolyphonyLimit = 280;
    static constexpr int kTableSize = 11;
    // Resonances kept at most. A resonance whose voices have played out stays until its strings
    // are damped, so under a held pedal the list would otherwise only be bounded by the many
    // combinations of free strings; a full list gives up its oldest resonance.
    static constexpr int kRecordLimit = 256;

    cPluginComponentResonanceRealPro();
    ~cPluginComponentResonanceRealPro() override;

    void attach(cPluginBase* owner) override;
    void detach() override;
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;
    void releasePedalHold(int key) override;
    void holdBySostenuto(int key) override;
    // The resonances the key's strikes set sounding stop at once, on its own strings and on the
    // free strings above it alike.
    void chokeNote(int key) override;
    void controlChange(int controller, int value) override;
    void allNotesOff() override;

    void exciteStrings(int key, int velocity) noexcept;
    void resonanceNoteOn(const int32_t* sourceKeys, int sourceCount, int key, int percent, int velocity) noexcept;
    bool checkOverPolyphony(const int32_t* sourceKeys, int sourceCount, int key, int velocity) noexcept;
    bool mergeResonance(const int32_t* sourceKeys, int sourceCount, int key) noexcept;
    void releaseDampedVoices(int velocity) noexcept;
    void setDamper(int value) noexcept;
    void setSostenuto(int value) noexcept;
    bool isStringFree(int key) const noexcept;

    int getDamper() const noexcept { return m_damper; }
    int getDamperLevel() const noexcept { return m_damperLevel; }
    bool isSostenuto() const noexcept { return m_sostenuto; }
    int getRecordCount() const noexcept { return m_resonances.getCount(); }
    const cResoRealAllocatedVoice* getRecord(int index) const noexcept { return m_resonances.getRecord(index); }
    // The decay time in seconds of a resonance at the key.
    float getDecaySeconds(int key) const noexcept { return m_decayCurve.getValue(static_cast<float>(key)); }

private:
    void clearKeys() noexcept;
    bool anyFree(const cResoRealAllocatedVoice& record) const noexcept;

    cPluginBase* m_owner = nullptr;
    uint8_t m_keyDown[kKeyCount] = {};
    uint8_t m_sostenutoKeys[kKeyCount] = {};
    int32_t m_damper = 0;
    int32_t m_damperLevel = 0;
    bool m_sostenuto = false;
    cLayerRecordList<cResoRealAllocatedVoice> m_resonances;
    // The keys that are down, indexed by key, so that walking them is in ascending key order.
    cResoRealKeyNote m_keyNotes[kKeyCount];
    bool m_keyNoteHeld[kKeyCount] = {};
    bool m_retriggering = false;
    // The key whose strike exciteStrings answers, for the resonances it starts.
    int32_t m_striking = -1;
    cPluginCurve m_decayCurve;
};
