#pragma once

#include <vector>

// One key taken by a pipe node: as received, and as played (after the key shift).
class cPluginKeyboardNote
{
public:
    cPluginKeyboardNote() noexcept = default;
    cPluginKeyboardNote(int key, int velocity, int playedKey) noexcept
        : m_key(key), m_velocity(velocity), m_playedKey(playedKey)
    {
    }
    virtual ~cPluginKeyboardNote() = default;
    cPluginKeyboardNote(const cPluginKeyboardNote&) noexcept = default;
    cPluginKeyboardNote& operator=(const cPluginKeyboardNote&) noexcept = default;

    int m_key = 0;
    int m_state = 1;
    int m_velocity = 0;
    int m_playedKey = 0;
};

// The keys and pedals that one instrument of a channel's pipe is still responsible for. Only an
// open keyboard takes new notes; a closed one lives on while it holds notes, while the sustain
// pedal it was closed under stays above the pedal threshold, or while its sostenuto is active.
class cPluginKeyboard
{
public:
    static constexpr int kSostenutoDown = 64;
    // Held notes kept at most; past it the oldest is forgotten, so a stream of note-ons without
    // note-offs cannot grow the list (and each note's scan) without end.
    static constexpr int kHeldNoteLimit = 512;

    cPluginKeyboard();
    virtual ~cPluginKeyboard() = default;

    void open();
    void close();
    // Back to a new keyboard's state, keeping the note list's room.
    void restart() noexcept;
    // False when closed.
    bool noteOn(int key, int velocity, int playedKey);
    // Releases the oldest held note of that key as received; false when the key is not held.
    bool noteOff(int key, int velocity, int& playedKey);
    // Releases the oldest held note of any key; false when none is held.
    bool releaseOldest(int& key, int& playedKey) noexcept;
    // Updates the pedal state; true when the instrument is to receive the controller.
    bool controlChange(int controller, int value);

    bool isOpen() const noexcept { return m_open; }
    bool isFinished() const noexcept;

    bool isSustainHeld() const noexcept { return m_sustainHeld; }
    bool isSostenutoHeld() const noexcept { return m_sostenutoHeld; }
    bool isSostenutoActive() const noexcept { return m_sostenutoActive; }
    int getSustainValue() const noexcept { return m_sustainValue; }
    int getHeldNoteCount() const noexcept { return static_cast<int>(m_notes.size()); }

private:
    bool sustainChange(int value);
    bool sostenutoChange(int value);
    void resetAllControllers();

    bool m_open = false;
    bool m_sustainHeld = false;
    bool m_sostenutoHeld = false;
    std::vector<cPluginKeyboardNote> m_notes;
    int m_sustainValue = 0;
    bool m_sostenutoPedal = false;
    bool m_sostenutoActive = false;
};
