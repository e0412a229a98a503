#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/cPluginComponent.h"

// One undersound strike: key, state (always KeyStateOn), voices, velocity and the time it was
// made in milliseconds.
class cUndersoundAllocatedVoice
{
public:
    cUndersoundAllocatedVoice();
    virtual ~cUndersoundAllocatedVoice() = default;

    int32_t m_key = 0;
    int32_t m_state = KeyStateOn;
    std::vector<cPluginVoiceRef> m_voices;
    int32_t m_velocity = 0;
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
    void allNotesOff() override { releaseAll(); }

    void checkPolyphonyOnSameNote(int key, int velocity) noexcept;
    void CheckPolyphonyMax() noexcept;

    bool isSustain() const noexcept { return m_sustain; }
    int getControlCc() const noexcept { return m_controlCc; }
    int getRecordCount() const noexcept { return static_cast<int>(m_records.size()); }
    const cUndersoundAllocatedVoice* getRecord(int index) const noexcept;

private:
    void releaseAt(size_t index, int velocity) noexcept;
    void removeAt(size_t index) noexcept;
    void releaseAll() noexcept;

    cPluginBase* m_owner = nullptr;
    bool m_sustain = false;
    std::vector<cUndersoundAllocatedVoice*> m_records;
    std::vector<cUndersoundAllocatedVoice*> m_spare;
    int32_t m_controlCc = -1;
};
