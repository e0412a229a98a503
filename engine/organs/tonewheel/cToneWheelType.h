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
    // What the A100 and C3 kinds differ in.
    struct Tables
    {
        const float* wheelLevels; // 91 dB values
        // The leakage list of a wheel (first entry the wheel itself at 0 dB).
        void (*leakage)(int wheel, std::vector<Entry>& out);
        // Offset in dB of manual key `note`, contact j.
        float (*contactOffset)(int note, int contact);
        // Pedal contact c of key `note`, part p: the wheel whose list it uses (0: none) and the offset.
        void (*pedalPart)(int note, int contact, int part, int& wheel, float& offset);
        const float* pedalPartOffsets[2]; // 8 values per contact
    };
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
