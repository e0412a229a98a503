#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

// The sound list: which banks the instrument loads (file name and block) and which tones it
// offers. Read from "sound_list.kql" (the XML text inside a bank container) or from a plain
// ".xml" file. Filled once and afterwards only read, so the audio thread may read tone entries.
class cSoundInfo
{
public:
    static constexpr int kEfxBlockCount = 3;
    static constexpr int kEfxPrmCount = 16;
    static constexpr int kControlKindCount = 31;

    class cSoundfontInfo
    {
    public:
        virtual ~cSoundfontInfo() = default;

        juce::String filename;
        int16_t block = 0;
    };

    class cEfxInfo
    {
    public:
        virtual ~cEfxInfo() = default;

        int16_t type = 0;
        // The slot is on when non-zero (the file's "switch").
        int16_t efxSwitch = 0;
        int16_t prm[kEfxPrmCount] = {};
    };

    class cToneInfo
    {
    public:
        virtual ~cToneInfo() = default;

        juce::String name;
        uint16_t id = 0;
        uint16_t pc = 0;
        uint16_t cc00 = 0;
        uint16_t cc32 = 0;
        uint16_t icon = 0;
        juce::String soundfont;
        juce::String group;
        cEfxInfo efx[kEfxBlockCount];
    };

    enum Result
    {
        kOk = 0,
        kNoDocument = 255,
        kWrongRoot = 254,
        kWrongExtension = 253
    };

    cSoundInfo();
    virtual ~cSoundInfo();

    void setDefaults();

    // 0 read, 255 no file / unreadable container / not well-formed, 254 root is not
    // "soundinfo", 253 extension neither ".xml" nor ".kql". Always starts from the defaults, so
    // a failed load leaves empty lists. Every failure is logged.
    int load(const juce::File& file);

    // The XML document held in a container file, or none.
    std::unique_ptr<juce::XmlElement> readContainer(const juce::File& file);

    int getSoundfontCount() const { return static_cast<int>(soundfonts.size()); }
    const cSoundfontInfo* getSoundfont(int index) const;
    int getToneCount() const { return static_cast<int>(tones.size()); }
    const cToneInfo* getTone(int index) const;
    // The index of the first tone whose id equals the given one, or -1.
    int findToneIndex(int id) const;

    // The name of a sound-control kind 0 to 29; "None" for any other kind.
    static const char* getControlKindName(int kind);

    juce::String version;
    juce::String plugin;
    std::vector<cSoundfontInfo> soundfonts;
    std::vector<cToneInfo> tones;

private:
    void readDocument(const juce::XmlElement& root);
    void readTone(const juce::XmlElement& element);
};
