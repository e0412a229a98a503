#pragma once

#include <cstdint>

class cPluginManualVirtualKeyboardDelegate;

// One sounding key and why it sounds.
class cPluginManualVirtualKey
{
public:
    enum State : int32_t
    {
        kOn = 1,
        kSustained = 2,
        kSostenuto = 3,
        kSostenutoSustained = 4,
    };
    virtual ~cPluginManualVirtualKey() = default;

    int32_t m_key = 0;
    int32_t m_state = kOn;
};

// A manual's key-state keeper: keeps the keys that sound, applies the sustain (64) and
// sostenuto (66) pedals itself and tells its delegate only when a key starts and finally stops
// sounding. Keys are held in a fixed table (a key occurs once), so nothing allocates.
class cPluginManualVirtualKeyboard
{
public:
    static constexpr int kKeyCount = 128;

    cPluginManualVirtualKeyboard() = default;
    virtual ~cPluginManualVirtualKeyboard() = default;
    cPluginManualVirtualKeyboard(const cPluginManualVirtualKeyboard&) = delete;
    cPluginManualVirtualKeyboard& operator=(const cPluginManualVirtualKeyboard&) = delete;

    // Forgets every key without telling anybody and primes the pedals from the delegate's
    // controllers.
    void attachDelegate(cPluginManualVirtualKeyboardDelegate* delegate);
    void detachDelegate(cPluginManualVirtualKeyboardDelegate* delegate);

    // Keys outside 0..127 are ignored.
    void keyOn(int key, int velocity);
    void keyOff(int key, int velocity);
    void controlChange(int controller, int value);
    // Every kept key ends (velocity 64); the pedals stay as they are.
    void allKeysOff();
    // Every key still down goes up as keyOff (velocity 64) has it: the pedals keep what they hold.
    void releaseKeys();
    // The key ends now (velocity 64), whatever pedal holds it.
    void chokeKey(int key);
    // A key no longer down that the pedals keep ends now (velocity 64), the pedals staying down.
    void releasePedalHold(int key);
    // The sostenuto, already down, takes the key if it is held down now.
    void holdBySostenuto(int key);

    bool isSustainDown() const noexcept { return m_sustain; }
    bool isSostenutoDown() const noexcept { return m_sostenuto; }
    int getKeyCount() const noexcept { return m_count; }
    // State of the key, 0 when it is not kept.
    int getKeyState(int key) const noexcept;

private:
    void virtualKeyOn(int key, int velocity);
    void virtualKeyOff(int key, int velocity);
    void setSustain(bool down);
    void setSostenuto(bool down);
    // A pedal went up: keys in the released state end, keys held by both pedals go on in the
    // remaining state.
    void endPedalHold(int released, int remaining, const char* remainingLog);
    int find(int key) const noexcept;
    void removeAt(int index) noexcept;
    bool marked(int key) const noexcept { return key >= 0 && key < kKeyCount && m_sostenutoMarks[key] != 0; }

    cPluginManualVirtualKeyboardDelegate* m_delegate = nullptr;
    bool m_sustain = false;
    bool m_sostenuto = false;
    cPluginManualVirtualKey m_keys[kKeyCount];
    int m_count = 0;
    uint8_t m_sostenutoMarks[kKeyCount] = {};
};
