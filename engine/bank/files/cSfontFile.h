#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bank/files/cRiffFileDelegate.h"
#include "bank/model/cXBankDamage.h"
#include "bank/model/cXSampleData.h"
#include "bank/model/cXSampleStore.h"

class cFileBase;
class cXfont;

// Records of the SoundFont 2 pdta chunks, decoded from little-endian. Names are 20 bytes and
// need not be zero-terminated (use cSfontFile::nameText).
struct cSfPresetHeader
{
    char name[20];
    uint16_t preset;
    uint16_t bank;
    uint16_t bagIndex;
};

struct cSfBag
{
    uint16_t generatorIndex;
    uint16_t modulatorIndex;
};

struct cSfModulator
{
    uint16_t source;
    uint16_t destination;
    int16_t amount;
    uint16_t amountSource;
    uint16_t transform;
};

struct cSfGenerator
{
    uint16_t op;
    uint16_t amount; // raw word: signed, unsigned or a low/high byte range by operator
};

struct cSfInstrumentHeader
{
    char name[20];
    uint16_t bagIndex;
};

struct cSfSampleHeader
{
    char name[20];
    uint32_t start; // absolute word positions
    uint32_t end;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t sampleRate;
    uint8_t pitchKey;
    int8_t pitchCorrection;
    uint16_t sampleLink;
    uint16_t sampleType;
};

// One array read from a chunk; absent until its chunk was accepted.
template <typename T>
class cSfArray
{
public:
    bool isPresent() const { return m_present; }
    uint32_t getCount() const { return static_cast<uint32_t>(m_records.size()); }
    const std::vector<T>& getRecords() const { return m_records; }
    std::vector<T>& getRecords() { return m_records; }
    void set(std::vector<T> records)
    {
        m_records = std::move(records);
        m_present = true;
    }
    void reset()
    {
        m_records.clear();
        m_records.shrink_to_fit();
        m_present = false;
    }

private:
    std::vector<T> m_records;
    bool m_present = false;
};

// What the index repairs left out of one level (presets or instruments): headers whose zones
// could reach into another header's records, and bags whose modulator range is bent. Empty
// vectors mean nothing was left out.
struct cSfLevelRepair
{
    std::vector<bool> silentHeaders;
    std::vector<bool> bagsWithoutModulators;

    bool isSilent(size_t header) const { return header < silentHeaders.size() && silentHeaders[header]; }
    bool dropsModulators(size_t bag) const { return bag < bagsWithoutModulators.size() && bagsWithoutModulators[bag]; }
};

// Reads a SoundFont 2 bank (RIFF form "sfbk") from any file object into raw, checked arrays.
// The arrays are repaired on the way where they would lead a reader outside them or outside
// the sample data, so the bank build can trust every index and position; headers and bags whose
// records cannot be told apart from their neighbours' are named in the level repairs, which the
// build leaves silent or without modulators.
class cSfontFile : public cRiffFileDelegate
{
public:
    enum eInfoText
    {
        kInfoIsng,
        kInfoInam,
        kInfoIrom,
        kInfoIcrd,
        kInfoIeng,
        kInfoIprd,
        kInfoIcop,
        kInfoIsft,
        kInfoTextCount
    };

    static constexpr size_t kTextSize = 256;
    static constexpr size_t kCommentMaxSize = 65536;
    static constexpr int kScratchSize = 75;
    // The practical range that zero or absurd sample rates are moved into.
    static constexpr uint32_t kMinSampleRate = 400;
    static constexpr uint32_t kMaxSampleRate = 192000;

    cSfontFile();
    ~cSfontFile() override;

    cSfontFile(const cSfontFile&) = delete;
    cSfontFile& operator=(const cSfontFile&) = delete;

    void setFontIndex(int fontIndex) { m_fontIndex = fontIndex; }
    int getFontIndex() const { return m_fontIndex; }

    // 0 when the file was read and every mandatory chunk is present, -1 otherwise.
    int load(cFileBase& file);
    // Defined with the bank build.
    int buildBank(cXfont& bank);

    void onLoadBegin() override;
    void onLoadEnd() override;
    bool onChunk(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack) override;
    bool onError() override;

    const std::string& getPath() const { return m_path; }
    uint16_t getVersionMajor() const { return m_version[0]; }
    uint16_t getVersionMinor() const { return m_version[1]; }
    uint16_t getRomVersionMajor() const { return m_romVersion[0]; }
    uint16_t getRomVersionMinor() const { return m_romVersion[1]; }
    // Always zero-terminated, also when the file's text was not.
    const char* getInfoText(eInfoText which) const { return m_texts[which]; }
    const char* getComment() const { return m_comment ? m_comment.get() : ""; }
    uint32_t getCommentLength() const { return m_commentLength; }

    const cSfArray<cSfPresetHeader>& getPresetHeaders() const { return m_phdr; }
    const cSfArray<cSfBag>& getPresetBags() const { return m_pbag; }
    const cSfArray<cSfModulator>& getPresetModulators() const { return m_pmod; }
    const cSfArray<cSfGenerator>& getPresetGenerators() const { return m_pgen; }
    const cSfArray<cSfInstrumentHeader>& getInstrumentHeaders() const { return m_inst; }
    const cSfArray<cSfBag>& getInstrumentBags() const { return m_ibag; }
    const cSfArray<cSfModulator>& getInstrumentModulators() const { return m_imod; }
    const cSfArray<cSfGenerator>& getInstrumentGenerators() const { return m_igen; }
    const cSfArray<cSfSampleHeader>& getSampleHeaders() const { return m_shdr; }
    const cSfLevelRepair& getPresetRepair() const { return m_presetRepair; }
    const cSfLevelRepair& getInstrumentRepair() const { return m_instrumentRepair; }
    // Repairs and refusals so far; the bank build adds its own and hands the sum to the bank.
    const cXBankDamage& getDamage() const { return m_damage; }
    cXBankDamage& getDamage() { return m_damage; }

    bool hasSampleWords() const { return m_smplPresent; }
    uint32_t getSampleWordCount() const { return m_smplCount; }
    const int16_t* getSampleWords() const { return m_smpl.get(); }
    bool hasLowBytes() const { return m_sm24Present; }
    uint32_t getLowByteCount() const { return m_sm24Count; }
    const uint8_t* getLowBytes() const { return m_sm24.get(); }
    // Hand the sample memory over; the reader forgets it.
    std::unique_ptr<int16_t[]> takeSampleWords(uint32_t& count);
    std::unique_ptr<uint8_t[]> takeLowBytes(uint32_t& count);

    int16_t* getScratch() { return m_scratch; }

    static std::string nameText(const char (&name)[20]);

private:
    void freeArrays();
    void readVersion(const cRiffChunk& chunk, uint16_t* version);
    void readText(const cRiffChunk& chunk, char* field);
    void readComment(const cRiffChunk& chunk);
    void readSampleWords(const cRiffChunk& chunk);
    void readLowBytes(const cRiffChunk& chunk);
    void readPresetHeaders(const cRiffChunk& chunk);
    void readInstrumentHeaders(const cRiffChunk& chunk);
    void readBags(const cRiffChunk& chunk, cSfArray<cSfBag>& bags, bool presetLevel);
    void readModulators(const cRiffChunk& chunk, cSfArray<cSfModulator>& mods, const cSfArray<cSfBag>& bags);
    void readGenerators(const cRiffChunk& chunk, cSfArray<cSfGenerator>& gens, const cSfArray<cSfBag>& bags);
    void readSampleHeaders(const cRiffChunk& chunk);
    bool readBytes(const cRiffChunk& chunk, std::vector<uint8_t>& bytes);
    void checkSamples();
    void repairIndices();
    template <typename tHeader>
    void repairLevel(cSfArray<tHeader>& headers, cSfArray<cSfBag>& bags, const cSfArray<cSfGenerator>& gens,
                     const cSfArray<cSfModulator>& mods, const char* kind, const char* headerId, const char* bagId,
                     cSfLevelRepair& repair);

    std::string m_path;
    int m_fontIndex = 0;
    uint16_t m_version[2] = { 0, 0 };
    uint16_t m_romVersion[2] = { 0, 0 };
    char m_texts[kInfoTextCount][kTextSize + 1];
    std::unique_ptr<char[]> m_comment;
    uint32_t m_commentLength = 0;

    // Reads a chunk's data whole into `buffer` in pieces, hashing each piece while it is still
    // in the cache: one pass over the samples gives both.
    static bool readHashed(const cRiffChunk& chunk, void* buffer, size_t size, cXSampleStore::Hash& hash);
    // The hashes of the sample words and low bytes as read, by which the bank build finds
    // another bank's copy of the same samples (cXSampleStore).
    cXSampleStore::Hash m_wordsHash;
    cXSampleStore::Hash m_lowBytesHash;
    std::unique_ptr<int16_t[]> m_smpl;
    uint32_t m_smplCount = 0;
    bool m_smplPresent = false;
    std::unique_ptr<uint8_t[]> m_sm24;
    uint32_t m_sm24Count = 0;
    bool m_sm24Present = false;

    cSfArray<cSfPresetHeader> m_phdr;
    cSfArray<cSfBag> m_pbag;
    cSfArray<cSfModulator> m_pmod;
    cSfArray<cSfGenerator> m_pgen;
    cSfArray<cSfInstrumentHeader> m_inst;
    cSfArray<cSfBag> m_ibag;
    cSfArray<cSfModulator> m_imod;
    cSfArray<cSfGenerator> m_igen;
    cSfArray<cSfSampleHeader> m_shdr;

    cSfLevelRepair m_presetRepair;
    cSfLevelRepair m_instrumentRepair;
    cXBankDamage m_damage;

    int16_t m_scratch[kScratchSize];
};
