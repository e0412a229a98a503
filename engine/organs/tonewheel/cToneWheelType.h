#pragma once

#include <vector>

class cManualKeyboard;
class cPluginCommonToneWheel;

// A generator kind of the tone-wheel organ: builds the wheel network (wheels, keyboards, bus
// bars, contacts and leakage links) into a fresh model. The kinds are process-wide, built at
// static initialisation and never changed, so every engine may share them; each model owns the
// network built from them.
class cToneWheelType
{
public:
    // (wheel index, level in dB) of a leakage list.
    struct Entry
    {
        int wheel;
        float db;
    };

    virtual ~cToneWheelType() = default;
    virtual void build(cPluginCommonToneWheel& model) const = 0;
    virtual const char* getName() const = 0;

    // 0 the C3 kind, 1 the A100 kind, any other value the Mute kind.
    static const cToneWheelType& get(int kind) noexcept;

    // Wheel a manual key's contact j (0..8) draws on: note - 23 + the drawbar interval, folded
    // into 13..91 by octaves.
    static int manualWheel(int note, int contact) noexcept;
    // Entries below this level, or naming no wheel 1..91, make no link.
    static constexpr float kMinLinkDb = -80.0f;

protected:
    // What the A100 and C3 kinds differ in. The measured values are the wheel levels, the
    // contact offsets of key 60 and the leakage list of wheel 25; the rest of each table is
    // filled smoothly within the set's measured bounds.
    struct Tables
    {
        const float* wheelLevels;      // 91 dB values
        const float* key60Offsets;     // 9 contact offsets of key 60, dB
        float offsetLow, offsetHigh;   // bounds of every contact offset, dB
        const Entry* wheel25;          // the measured list of wheel 25
        int wheel25Count;
        const int* leakSteps;          // where leaking wheels lie from the picked-up one
        int minLeaks, leakSpread;      // a wheel's list holds minLeaks + (wheel x 7 or 5) % spread
        int leakFactor;
        float leakLow, leakHigh;       // bounds of the leakage levels, dB
        float pedalOffset;             // offset of a pedal part 0, dB; 1.5 dB less per part
        const float* pedalPartOffsets[2]; // 8 values per contact
    };
    static void leakage(const Tables& t, int wheel, std::vector<Entry>& out);
    static float contactOffset(const Tables& t, int note, int contact);
    // Pedal contact c of key `note`, part p: the wheel whose list it uses, 0 for none.
    static int pedalWheel(int note, int contact, int part);
    static void buildFromTables(cPluginCommonToneWheel& model, const Tables& tables);
    static void buildMute(cPluginCommonToneWheel& model);
    static void makeBars(cManualKeyboard& keyboard, const char* name, int count);
};

class cToneWheelC3 : public cToneWheelType
{
public:
    void build(cPluginCommonToneWheel& model) const override;
    const char* getName() const override { return "C3"; }
};

class cToneWheelA100 : public cToneWheelType
{
public:
    void build(cPluginCommonToneWheel& model) const override;
    const char* getName() const override { return "A100"; }
};

class cToneWheelMute : public cToneWheelType
{
public:
    void build(cPluginCommonToneWheel& model) const override;
    const char* getName() const override { return "MUTE"; }
};
