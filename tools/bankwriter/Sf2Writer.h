#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A small SoundFont 2 writer for the test fixtures and the demo bank. Build the bank you need
// (samples, instruments, presets, zones with any generator operator, the system's own included),
// then either take the bytes or take the chunk tree and break it on purpose (replace a chunk's
// bytes, lie about a size, add or drop chunks) before serialising. Generators and modulators are written exactly in the
// order given; nothing is sorted or checked.
namespace sf2
{
// Generator operators as stored in pgen/igen. 0..60 are SoundFont 2's; 61..74 and the preset-level
// ranges from 300 up are the system's own.
enum Op : uint16_t
{
    StartAddrsOffset = 0, EndAddrsOffset = 1, StartloopAddrsOffset = 2, EndloopAddrsOffset = 3,
    StartAddrsCoarseOffset = 4, ModLfoToPitch = 5, VibLfoToPitch = 6, ModEnvToPitch = 7,
    InitialFilterFc = 8, InitialFilterQ = 9, ModLfoToFilterFc = 10, ModEnvToFilterFc = 11,
    EndAddrsCoarseOffset = 12, ModLfoToVolume = 13, ChorusEffectsSend = 15, ReverbEffectsSend = 16,
    Pan = 17, DelayModLfo = 21, FreqModLfo = 22, DelayVibLfo = 23, FreqVibLfo = 24,
    DelayModEnv = 25, AttackModEnv = 26, HoldModEnv = 27, DecayModEnv = 28, SustainModEnv = 29,
    ReleaseModEnv = 30, KeynumToModEnvHold = 31, KeynumToModEnvDecay = 32,
    DelayVolEnv = 33, AttackVolEnv = 34, HoldVolEnv = 35, DecayVolEnv = 36, SustainVolEnv = 37,
    ReleaseVolEnv = 38, KeynumToVolEnvHold = 39, KeynumToVolEnvDecay = 40,
    InstrumentId = 41, KeyRange = 43, VelRange = 44, StartloopAddrsCoarseOffset = 45, Keynum = 46,
    Velocity = 47, InitialAttenuation = 48, EndloopAddrsCoarseOffset = 50, CoarseTune = 51,
    FineTune = 52, SampleId = 53, SampleModes = 54, ScaleTuning = 56, ExclusiveClass = 57,
    OverridingRootKey = 58,
    // The system's own operators.
    ComponentType = 61, PluginType = 62, PreReleaseTime = 63, StartDelayTime = 64,
    ExtendedFineTune = 65, RxTuning = 66, FilterType = 67, ModEnvAttackAttenuation = 68,
    ModEnvReleaseAttenuation = 69, ModLfoAttackTime = 70, VibLfoAttackTime = 71,
    PortamentoTime = 72, RandomTune = 73, PluginSub = 74,
    // Preset level: effect parameters and controls (base + index).
    EffectSelectorA = 300, EffectParamA = 400, EffectSelectorB = 500, EffectParamB = 600,
    Control = 700, EffectSelectorC = 800, EffectParamC = 900,
    // Preset level: the instrument's own parameters 0..99 (channel parameters 1000..1099).
    InstrumentParam = 1000,
};

struct Generator
{
    uint16_t op;
    uint16_t amount; // raw word: signed values and low/high byte ranges alike
};

struct Modulator
{
    uint16_t source;
    uint16_t destination;
    int16_t amount;
    uint16_t amountSource;
    uint16_t transform;
};

struct Zone
{
    std::vector<Generator> generators;
    std::vector<Modulator> modulators;

    Zone& gen(uint16_t op, int amount);
    Zone& keyRange(int low, int high);
    Zone& velRange(int low, int high);
    Zone& sample(int index) { return gen(SampleId, index); }
    Zone& instrument(int index) { return gen(InstrumentId, index); }
    Zone& mod(const Modulator& m);
};

struct Sample
{
    std::string name;
    std::vector<int16_t> data;
    std::vector<uint8_t> low24; // empty, or one low byte per word for sm24
    uint32_t loopStart = 0;     // relative to the sample's first word
    uint32_t loopEnd = 0;
    uint32_t sampleRate = 48000;
    uint8_t rootKey = 60;
    int8_t correction = 0;
    uint16_t link = 0;
    uint16_t type = 1; // mono
};

struct Instrument
{
    std::string name;
    std::deque<Zone> zones;
};

struct Preset
{
    std::string name;
    uint16_t program = 0;
    uint16_t bank = 0;
    std::deque<Zone> zones;
};

// One chunk of the file. RIFF and LIST chunks carry a list type and children; others carry data.
struct Chunk
{
    std::string id;
    std::string listType;
    std::vector<uint8_t> data;
    std::vector<Chunk> children;
    int64_t sizeOverride = -1; // written in place of the true size when not negative
    bool isList() const { return id == "RIFF" || id == "LIST"; }

    // Path of ids or list types below this chunk, such as "pdta/shdr"; nullptr when absent.
    Chunk* find(const std::string& path);
    static Chunk list(const std::string& id, const std::string& listType, std::vector<Chunk> children);
    static Chunk leaf(const std::string& id, std::vector<uint8_t> data);
};

class Sf2Writer
{
public:
    Sf2Writer();

    void setName(const std::string& name) { m_name = name; }
    // Extra INFO text chunks (ICMT, ISFT, ...), written zero-terminated.
    void addInfo(const std::string& id, const std::string& text);
    // Also write sm24 (low bytes of every sample; zero where a sample has none).
    void setWrite24(bool write) { m_write24 = write; }

    int addSample(const Sample& sample);
    int addSample(const std::string& name, const std::vector<int16_t>& data, uint32_t sampleRate = 48000,
                  uint32_t loopStart = 0, uint32_t loopEnd = 0, uint8_t rootKey = 60);
    // Floats in -1..1; with 24 bits the low byte goes to sm24.
    int addSample(const std::string& name, const std::vector<float>& data, uint32_t sampleRate = 48000,
                  uint32_t loopStart = 0, uint32_t loopEnd = 0, uint8_t rootKey = 60, bool bits24 = false);
    static std::vector<float> sine(double frequency, double sampleRate, size_t frames, float amplitude = 0.5f);

    int addInstrument(const std::string& name);
    Zone& instrumentZone(int instrument);
    int addPreset(const std::string& name, int program, int bank);
    Zone& presetZone(int preset);

    Sample& sampleAt(int index) { return m_samples[static_cast<size_t>(index)]; }

    // Bag, generator and modulator indices, and the instrument and sample numbers that
    // generators hold, are 16-bit in the file: no list may hold more records than this.
    static constexpr size_t kMaxRecords = 65535;
    // Empty when the bank fits the format; otherwise what does not fit.
    std::string checkLimits() const;

    // Both throw std::length_error with checkLimits' text for a bank the format cannot hold,
    // rather than write indices that wrapped around.
    Chunk buildTree() const;
    std::vector<uint8_t> bytes() const { return serialize(buildTree()); }

    // Boundaries: the file offset of every chunk's start and end, when asked for.
    static std::vector<uint8_t> serialize(const Chunk& root, std::vector<size_t>* boundaries = nullptr);

private:
    std::string m_name = "Test Bank";
    std::vector<std::pair<std::string, std::string>> m_info;
    bool m_write24 = false;
    std::deque<Sample> m_samples;
    std::deque<Instrument> m_instruments;
    std::deque<Preset> m_presets;
};

// Little-endian patches for hand-made breakage.
void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint16_t getU16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset);

// Record sizes of the pdta chunks.
constexpr size_t kPhdrSize = 38, kBagSize = 4, kModSize = 10, kGenSize = 4, kInstSize = 22, kShdrSize = 46;

// False when the file could not be written whole.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
}
