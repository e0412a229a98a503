#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cLayerRecordList.h"
#include "instruments/layers/cPluginComponent.h"

// One undersound strike: key, state (always KeyStateOn), voices, velocity and the time it was
// made in milliseconds.
class cUndersoundAllocatedVoice : public cLayerRecord
{
public:
    int32_t m_state = KeyStateOn;
    int32_t m_time = 0;
};

// The damper resonance of the pianos: zone layer 14 on keys struck while the sustain pedal is
// down, switched by the preset's "Damper Reso" control when it has one. It skips notes close in
// pitch and time to one it just played, keeps its own polyphony small, and releases everything
// when the pedal goes up.
class cPluginComponentUndersound : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 14;
    static constexpr int kControlKind = 19; // "Damper Reso"
    static constexpr int kSameNoteVelocityMargin = 15;
    static constexpr int kNeighbourSemitones = 4;
    static constexpr int kNeighbourMs = 75;
    static constexpr int kPolyphonyRecords = 6;
    static constexpr int32_t kOldAgeSamples = 23999;
    // Records kept at most, whatever the playing; a full list gives up its oldest record.
    static constexpr int kRecordLimit = 128;

    cPluginComponentUndersound();
    ~cPluginComponentUndersound() override;

    void attach(cPluginBase* owner) override;
    void detach() override { releaseAll(); }
    void noteOn(int key, int velocity) override;
    void controlChange(int controller, int value) override;
    void releasePedalHold(int key) override;
    void allNotesOff() override { releaseAll(); }

    void checkPolyphonyOnSameNote(int key, int velocity) noexcept;
    void CheckPolyphonyMax() noexcept;

    bool isSustain() const noexcept { return m_sustain; }
    int getControlCc() const noexcept { return m_controlCc; }
    int getRecordCount() const noexcept { return m_records.getCount(); }
    const cUndersoundAllocatedVoice* getRecord(int index) const noexcept { return m_records.getRecord(index); }

private:
    void releaseAll() noexcept;

    cPluginBase* m_owner = nullptr;
    bool m_sustain = false;
    cLayerRecordList<cUndersoundAllocatedVoice> m_records;
    int32_t m_controlCc = -1;
};
