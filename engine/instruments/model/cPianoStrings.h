#pragma once

// Constant facts about the strings of an 88-key piano (keys 21 to 108): string section, strings
// per key, the sustain-pedal value from which a section's dampers lift, and a coarse damper
// level for a pedal value. Keys outside the keyboard get neutral answers.
class cPianoStrings
{
public:
    static constexpr int kLowestKey = 21;
    static constexpr int kHighestKey = 108;
    static constexpr int kSectionCount = 6;

    static int getStringSection(int key) noexcept;
    static int getStringCount(int key) noexcept;
    static bool isAboveDamperThreshold(int key, int value) noexcept;
    static int getResonanceThreshold() noexcept { return 18; }
    // A sustain value above this holds voices.
    static int getSustainThreshold() noexcept { return 10; }
    // A sustain value above this keeps a closed pipe node alive.
    static int getPedalThreshold() noexcept { return 10; }
    // Values outside 0..127 are clamped.
    static int getDamperLevel(int value) noexcept;
};
