#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponent.h"

// A note of the synth bass: the sounding note, or a key that is down (time 0, no voices).
class cAllocatedSynthBassKey
{
public:
    cAllocatedSynthBassKey() = default;
    virtual ~cAllocatedSynthBassKey() = default;

    int32_t m_key = 0;
    int32_t m_velocity = 0;
    int32_t m_time = 0;
    int32_t m_state = 0;
    std::vector<cPluginVoiceRef> m_voices;
};

// The keys that are down, in the order they went down; one record per key.
class cSynthBassKeyboard
{
public:
    static constexpr int kKeyCount = 128;

    cSynthBassKeyboard();
    virtual ~cSynthBassKeyboard() = default;

    // Removes the first record of the key; false when the key has none.
    bool remove(int key) noexcept;
    void append(int key, int velocity) noexcept;
    void clear() noexcept { m_count = 0; }
    int getCount() const noexcept { return static_cast<int>(m_count); }
    const cAllocatedSynthBassKey& getRecord(int index) const noexcept { return m_records[static_cast<size_t>(index)]; }

private:
    // Every key has at most one record, so the records never outnumber the keys.
    cAllocatedSynthBassKey m_records[kKeyCount];
    size_t m_count = 0;
};

// The synth bass: one note at a time. Every note-on ends the sounding note and starts zone layer
// 33 with a key noise from layer 34. The note holds while any key is down and goes into its
// release when the last held key comes up, so staccato playing separates; the sounding key coming
// up while others are down returns to the latest of them (last-note priority). The next note-on
// releases what still sounds; all-notes-off releases it and forgets every key. The pedals do
// nothing.
class cPluginComponentSynthBass : public cPluginComponent
{
public:
    static constexpr int kKeyLayer = 33;
    static constexpr int kNoiseLayer = 34;
    static constexpr int kNoiseIntervalMs = 50;

    cPluginComponentSynthBass();
    ~cPluginComponentSynthBass() override = default;

    void attach(cPluginBase* owner) override;
    void detach() override { releaseCurrent(); }
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;
    // Every key counts as up afterwards: a key still listed would take the note back when a later
    // key comes up, and its own note-off may never come (the pipe forgets it too).
    void allNotesOff() override
    {
        m_keyboard.clear();
        releaseCurrent();
    }

    void keyOn(int key, int velocity) noexcept;
    void noiseOn(int key, int velocity) noexcept;

    const cAllocatedSynthBassKey& getCurrent() const noexcept { return m_current; }
    const cSynthBassKeyboard& getKeyboard() const noexcept { return m_keyboard; }

private:
    void releaseCurrent() noexcept;
    // Starts layer 33 for the key as the sounding note; false when no zone sounds.
    bool startNote(int key, int velocity) noexcept;

    cPluginBase* m_owner = nullptr;
    cAllocatedSynthBassKey m_current;
    cSynthBassKeyboard m_keyboard;
    int32_t m_lastNoiseTime = 0;
};
