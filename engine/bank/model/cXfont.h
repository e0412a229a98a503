#pragma once

#include <cstdint>
#include <string>

#include "bank/model/cXBankDamage.h"
#include "bank/model/cXInstrumentList.h"
#include "bank/model/cXPresetList.h"
#include "bank/model/cXSampleData.h"
#include "bank/model/cXSampleList.h"

class cFileBase;

// One loaded instrument bank: its sample memory, samples, instruments and presets. Built
// once by load() and read-only afterwards, apart from a new name or font index.
class cXfont
{
public:
    cXfont();
    cXfont(const cXfont&) = delete;
    cXfont& operator=(const cXfont&) = delete;
    virtual ~cXfont();

    // 0 when the bank was read and built; -1 when the file could not be read as a bank; 1
    // when it was read but holds no sample data that a voice could play. On any non-zero
    // result the bank holds nothing useful and the caller deletes it.
    int load(const std::string& path);
    int loadSoundFont(const std::string& path);
    int loadContainer(const std::string& path);

    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    void setTitle(const std::string& title) { m_title = title; }
    const std::string& getTitle() const { return m_title; }

    // Stores the index and stamps its low 16 bits into every preset's program key.
    void setFontIndex(int32_t fontIndex);
    int32_t getFontIndex() const { return m_fontIndex; }

    // Bytes of the bank's data (whole file, or the container's section); 64-bit so that the
    // sum over many banks cannot overflow.
    int64_t getSize() const { return m_size; }

    // The repairs and refusals that loading needed; clean for an intact file.
    const cXBankDamage& getDamage() const { return m_damage; }
    void setDamage(const cXBankDamage& damage) { m_damage = damage; }

    cXPreset* findPreset(const cXProgram& program) const { return m_presets.findByProgram(program); }

    cXSampleData& getSampleData() { return m_sampleData; }
    const cXSampleData& getSampleData() const { return m_sampleData; }
    cXSampleList& getSampleList() { return m_samples; }
    const cXSampleList& getSampleList() const { return m_samples; }
    cXInstrumentList& getInstrumentList() { return m_instruments; }
    const cXInstrumentList& getInstrumentList() const { return m_instruments; }
    cXPresetList& getPresetList() { return m_presets; }
    const cXPresetList& getPresetList() const { return m_presets; }

    // Set by the creator before load(); the build stamps it into every preset's key.
    int32_t m_fontIndex = 0;

private:
    int loadFrom(cFileBase& file);
    bool hasUsableSamples() const;

    int64_t m_size = 0;
    cXBankDamage m_damage;
    // Declared so that destruction runs presets, instruments, samples, sample data, texts.
    std::string m_name;
    std::string m_title;
    cXSampleData m_sampleData;
    cXSampleList m_samples;
    cXInstrumentList m_instruments;
    cXPresetList m_presets;
};
