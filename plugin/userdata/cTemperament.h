#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

// The catalogue of tunings laid over the keyboard: 23 built in and 3 user slots stored in XML
// files. A tuning is one offset per MIDI key in hundredths of a cent.
class cTemperament
{
public:
    static constexpr int kKeyCount = 128;
    static constexpr int kBuiltInCount = 23;
    static constexpr int kCount = 26;
    static constexpr int kFirstUser = 23;
    static constexpr int kLastUser = 25;
    static constexpr int kMaxOffset = 10000;

    enum Result
    {
        kOk = 0,
        kWriteFailed = -1,
        kNoDocument = 255,
        kWrongRoot = 254
    };

    struct Tuning
    {
        int16_t offset[kKeyCount] = {};
    };

    cTemperament();
    virtual ~cTemperament();

    juce::String getName(int index) const;
    // True for the twelve-note temperaments (3 to 22), whose offsets depend on the root note.
    bool needsRootNote(int index) const;
    // Never fails: an unreadable user file or an unknown index gives all zeros.
    void getTuning(int index, Tuning& tuning, int root) const;
    static void clearTuning(Tuning& tuning) noexcept;

    juce::String getUserFileName(int index) const;
    // 0, 255 or 254; entries outside key 0 to 127 or value -10000 to 10000 are ignored.
    int loadFile(const juce::String& path, Tuning& tuning) const;
    // 0 written, -1 not written (an existing file stays as it was).
    int saveFile(const juce::String& path, const Tuning& tuning) const;
    // -1 for an index outside 23 to 25, nothing written.
    int saveUserTemperament(int index, const Tuning& tuning) const;
};
