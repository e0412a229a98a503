#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cLayerRecordList.h"
#include "instruments/layers/cPluginComponent.h"
#include "instruments/model/cPluginShortening.h"

// One held key of the solo layer. With voices it sounds; without, it waits silently.
class cAllocatedSoloKey : public cLayerRecord
{
public:
    bool isSounding() const noexcept { return !m_voices.empty(); }

    int32_t m_time = 0;
    int32_t m_state = KeyStateOn;
    // Held from before a mode message: it sounds on as it was until its key and pedals let it
    // go, and neither takes over from a key of the new mode nor gives way to one.
    bool m_apart = false;
};

// The monophonic solo instrument. A key that starts from silence plays the staccato zones
// (layer 25); a key that takes over from a sounding key plays the legato zones (layer 24), with
// a glide from the previous key when the two notes are alike in velocity and not too fast.
// On- and off-noises (layers 31 and 32) mark a key's start and the moment it is left. When the
// sounding key goes up, another held key takes over by the priority mode: last, lowest or
// highest note; mode 3 plays every note by itself.
class cPluginComponentSolo : public cPluginComponent
{
public:
    enum Mode
    {
        kModeLast = 0,
        kModeLowest = 1,
        kModeHighest = 2,
        kModePolyStaccato = 3,
    };

    static constexpr int kKeyCount = 128;
    static constexpr int kLegatoLayer = 24;
    static constexpr int kStaccatoLayer = 25;
    static constexpr int kOnNoiseLayer = 31;
    static constexpr int kOffNoiseLayer = 32;
    static constexpr int kNoiseIntervalMs = 50;
    static constexpr int kGlideVelocityRange = 29;
    static constexpr int kGlideMinimumMs = 120;
    static constexpr int kControlKind = 20; // "Polyphonic"
    // Held keys kept at most: a key struck again and again under the pedal adds a record each
    // time, so a full list gives up its oldest record.
    static constexpr int kRecordLimit = 128;

    cPluginComponentSolo();
    ~cPluginComponentSolo() override;

    void attach(cPluginBase* owner) override;
    void detach() override { releaseAll(); }
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;
    void controlChange(int controller, int value) override;
    void allNotesOff() override { releaseAll(); }
    void releasePedalHold(int key) override;
    void holdBySostenuto(int key) override;

    void staccatoKeyOn(int key, int velocity) noexcept;
    void legatoKeyOn(int key, int velocity, int state) noexcept;
    void releaseSoundingKeys(int newKey) noexcept;
    void noiseOn(int key, int velocity) noexcept;
    void noiseOff(int key, int velocity) noexcept;
    void fallbackHighest(int velocity) noexcept;
    void fallbackLowest(int releasedKey, int velocity, int offVelocity) noexcept;
    void fallbackLatest(int releasedKey, int velocity, int offVelocity) noexcept;
    void releaseSustainedKeys() noexcept;
    void setSostenuto(int value) noexcept;

    int getMode() const noexcept { return m_mode; }
    bool isUpwardOnly() const noexcept { return m_upwardOnly; }
    int getLastKey() const noexcept { return m_lastKey; }
    int getRecordCount() const noexcept { return m_keys.getCount(); }
    const cAllocatedSoloKey* getRecord(int index) const noexcept { return m_keys.getRecord(index); }

private:
    struct Sounding
    {
        bool found = false;
        int highestKey = 0;
        int highestVelocity = 0;
        int lowestKey = 0;
        int lowestVelocity = 0;
    };

    Sounding findSounding() const noexcept;
    bool anySounding() const noexcept;
    bool isOffNoiseDue(int previousKey, int newKey) const noexcept;
    // An empty record, or null when none is left (never, since the list gives up its oldest).
    cAllocatedSoloKey* acquire() noexcept;
    void append(cAllocatedSoloKey* record, int key, int velocity, int state) noexcept;
    // Removes the first record of the key, if any.
    void removeFirstOf(int key) noexcept;
    void releaseAll() noexcept;
    // The mode messages' mode, for the notes struck from now on.
    void setModeKeepingHeldKeys(int mode) noexcept;
    void takeOver(size_t candidate, int releasedKey, int velocity, int offVelocity, bool offNoise) noexcept;
    // Ends the records the pedals hold, the sustain's (key < 0, as the sustain goes up) or every
    // pedal's of one key; a held key takes over from a sounding one let go, as the mode says.
    void releaseHeldRecords(int key) noexcept;
    void logSize() const noexcept;

    cPluginBase* m_owner = nullptr;
    cLayerRecordList<cAllocatedSoloKey> m_keys;
    // The key, velocity and time of the record last started with sound.
    cAllocatedSoloKey m_last;
    int32_t m_lastNoiseOnTime = 0;
    int32_t m_lastNoiseOffTime = 0;
    cPluginShortening m_shortening;
    int32_t m_lastKey = -1;
    int32_t m_mode = kModeLast;
    int32_t m_pluginSub = 0;
    bool m_upwardOnly = false;
    bool m_sustain = false;
    bool m_sostenuto = false;
    bool m_sostenutoKeys[kKeyCount] = {};
};
