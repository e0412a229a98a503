// The bank build of cSfontFile: turns the arrays the reader has read and checked into the
// bank model, translating the file's generator operators into the system's generator ids.

#include <algorithm>
#include <cstring>

#include "bank/files/cSfontFile.h"
#include "bank/model/cXControlList.h"
#include "bank/model/cXEffectPrmList.h"
#include "bank/model/cXGeneratorInfo.h"
#include "bank/model/cXModulatorSource.h"
#include "bank/model/cXfont.h"
#include "core/runtime/cLog.h"

namespace
{
// Index bound for both kDirectMap and the per-zone scratch words: operators above it are skipped
// at the instrument level, so scratch[op] stays inside its kScratchSize (75) entries.
constexpr int kLastFileOperator = 74;
constexpr uint16_t kOpInstrument = 41;
constexpr uint16_t kOpKeyRange = 43;
constexpr uint16_t kOpVelocityRange = 44;
constexpr uint16_t kOpSample = 53;
constexpr uint16_t kOpInstrumentParameterFirst = 1000;
constexpr uint16_t kOpInstrumentParameterLast = 1099;
// Compared with the component type that operator 61 sets or that a zone inherits from the global
// zone; a non-global instrument zone with this type is deleted instead of being added.
constexpr uint32_t kNoSoundComponent = 13;
// Shortest sample kept, in words: a header with start 10 and end 12 fails because 12 < 10 + 4, and
// its positions are zeroed.
constexpr int32_t kMinSampleWords = 4;

// Operators whose amount maps one to one onto a generator id (signed unless marked).
struct cOperatorMap
{
    // Generator id that receives the amount; 0 marks an operator with no direct mapping.
    int32_t id;
    // When true the raw word is taken as 0..65535; otherwise it is read as -32768..32767.
    bool isUnsigned;
};

// Index: file operator 0..74. id 0 means "no direct mapping" (handled apart or ignored).
constexpr cOperatorMap kDirectMap[kLastFileOperator + 1] = {
    { 0, false },  { 0, false },  { 0, false },  { 0, false },  { 0, false },   // 0-4 addresses
    { 48, false }, { 49, false }, { 50, false },                                // 5-7
    { 14, false }, { 15, false }, { 43, false }, { 36, false },                 // 8-11
    { 0, false },  { 51, false }, { 0, false },                                 // 12-14
    { 26, true },  { 27, true },  { 23, false },                                // 15-17
    { 0, false },  { 0, false },  { 0, false },                                 // 18-20
    { 41, false }, { 42, false }, { 46, false }, { 47, false },                 // 21-24
    { 30, false }, { 31, false }, { 32, false }, { 33, false }, { 34, false }, { 35, false }, // 25-30
    { 37, false }, { 38, false },                                               // 31-32
    { 16, false }, { 17, false }, { 18, false }, { 19, false }, { 20, false },  // 33-37
    { 22, false }, { 24, false }, { 25, false },                                // 38-40
    { 0, false },  { 0, false },  { 0, false },  { 0, false },  { 0, false },   // 41-45
    { 6, true },   { 7, true },                                                 // 46-47
    { 0, false },  { 0, false },  { 0, false },                                 // 48-50
    { 11, false }, { 12, false },                                               // 51-52
    { 0, false },  { 0, false },  { 0, false },  { 0, false },                  // 53-56
    { 9, true },   { 8, false },                                                // 57-58
    { 0, false },  { 0, false },  { 0, false },  { 0, false },                  // 59-62
    { 21, false },                                                              // 63
    { 52, false }, { 53, false }, { 54, false }, { 13, false },                 // 64-67
    { 55, false }, { 56, false }, { 57, false }, { 58, false }, { 59, false }, { 60, false }, // 68-73
    { 0, false },                                                               // 74
};

// Operators a preset zone may offset: everything but addresses, sample-only settings and the
// operators with their own meaning at the preset level.
bool isPresetOffsetOperator(uint16_t op)
{
    // Among these, convertOperator reaches only its operator 48 case and the direct table, never
    // the address cases that read scratch, so preset zones do not depend on what the last
    // instrument zone left there.
    return (op >= 5 && op <= 11) || op == 13 || (op >= 15 && op <= 17) || (op >= 21 && op <= 40) || op == 48
        || op == 51 || op == 52 || (op >= 63 && op <= 73);
}

// Reinterprets the stored word as two's complement: raw 0xFFF6 gives -10, raw 0x000A gives 10.
int32_t signedAmount(uint16_t raw)
{
    return static_cast<int16_t>(raw);
}

// The operator's generator as the instrument table converts it; false when it sets none.
bool convertOperator(uint16_t op, uint16_t raw, const int16_t* scratch, cXGenerator& out)
{
    // Special cases come first; anything they do not catch falls through to the direct table after
    // the switch.
    switch (op)
    {
    // Each address pair yields one generator from the fine word plus the coarse word times 32768,
    // both read from this zone's scratch. The second word of a pair to arrive sees both: fine 100
    // and coarse 2 give 100 + 2 * 32768 = 65636, while the first word of the pair uses zero for
    // its partner.
    case 0:
    case 4:
        out = cXGenerator(1, scratch[0] + scratch[4] * 32768);
        return true;
    case 1:
    case 12:
        out = cXGenerator(2, scratch[1] + scratch[12] * 32768);
        return true;
    case 2:
    case 45:
        out = cXGenerator(3, scratch[2] + scratch[45] * 32768);
        return true;
    case 3:
    case 50:
        out = cXGenerator(4, scratch[3] + scratch[50] * 32768);
        return true;
    case 48:
        // Signed amount scaled by 4/10 with integer division truncating toward zero: raw 25 gives
        // 10, and raw -25 gives -10.
        out = cXGenerator(10, signedAmount(raw) * 4 / 10);
        return true;
    case 54:
        // Raw values 0 and 2 both give 0; any value above 3 sets no generator.
        switch (raw)
        {
        case 0:
            out = cXGenerator(5, 0);
            return true;
        case 1:
            out = cXGenerator(5, 1);
            return true;
        case 2:
            out = cXGenerator(5, 0);
            return true;
        case 3:
            out = cXGenerator(5, 2);
            return true;
        default:
            return false;
        }
    case 61:
        // Passed on unsigned; buildInstruments also takes this raw value as the zone's component
        // type.
        out = cXGenerator(28, raw);
        return true;
    default:
        break;
    }
    // Unmapped or out-of-range operators return false and leave `out` as it was.
    if (op > kLastFileOperator || kDirectMap[op].id == 0)
        return false;
    out = cXGenerator(kDirectMap[op].id, kDirectMap[op].isUnsigned ? static_cast<int32_t>(raw) : signedAmount(raw));
    return true;
}

cXModulatorSource convertSource(uint16_t word)
{
    // Splits the 16-bit source word into its top six bits, bit 9, bit 8 and low byte: 0x0502 gives
    // (1, 0, 1, 2).
    return cXModulatorSource((word >> 10) & 0x3F, (word >> 9) & 1, (word >> 8) & 1, word & 0xFF);
}

template <class tZone>
void addModulators(tZone& zone, const std::vector<cSfModulator>& mods, uint32_t begin, uint32_t end)
{
    // Records whose destination is above 74, or which getModulatorDestination maps to 0, are
    // skipped; every other record in [begin, end) is passed to setModulator.
    for (uint32_t m = begin; m < end; ++m)
    {
        const cSfModulator& record = mods[m];
        const int32_t destination =
            record.destination > kLastFileOperator ? 0 : cXGeneratorInfo::getModulatorDestination(record.destination);
        if (destination == 0)
            continue;
        zone.modulators().setModulator(cXModulator(convertSource(record.source), convertSource(record.amountSource),
                                                   record.amount, record.transform, destination));
    }
}

// Range [begin, end) of the records that the bag at `index` owns in an array of `count`
// records; empty when the indices run backwards or past the array.
void bagRange(const std::vector<cSfBag>& bags, uint32_t index, uint32_t count, bool generators, uint32_t& begin,
              uint32_t& end)
{
    begin = end = 0;
    // The range is read from this bag and the following one, so the last bag (the terminal record)
    // and any index beyond it yield an empty range.
    if (static_cast<size_t>(index) + 1 >= bags.size())
        return;
    const uint32_t a = generators ? bags[index].generatorIndex : bags[index].modulatorIndex;
    const uint32_t b = generators ? bags[index + 1].generatorIndex : bags[index + 1].modulatorIndex;
    // Both ends are clamped to the array: with count 10, a = 8 and b = 12 give [8, 10); a = 8 and
    // b = 5 give [8, 8).
    begin = std::min(a, count);
    end = std::min(b, count);
    if (end < begin)
        end = begin;
}

// Bags [begin, end) of header `index`; the last bag of a header ends where the next header's
// first bag begins, so the range stops one short of the bag array's terminal record.
template <class tHeader>
void headerBagRange(const std::vector<tHeader>& headers, size_t index, size_t bagCount, uint32_t& begin,
                    uint32_t& end)
{
    // With 5 bags, usable is 4: a header at bag 3 whose successor starts at bag 9 owns only bag 3,
    // and an empty bag array gives [0, 0).
    const uint32_t usable = bagCount > 0 ? static_cast<uint32_t>(bagCount - 1) : 0;
    begin = std::min<uint32_t>(headers[index].bagIndex, usable);
    end = std::min<uint32_t>(headers[index + 1].bagIndex, usable);
    if (end < begin)
        end = begin;
}

void buildSamples(cSfontFile& reader, cXfont& bank)
{
    cXSampleList& samples = bank.getSampleList();
    const cXSampleData& data = bank.getSampleData();
    const uint64_t wordCount = data.getCount();
    const std::vector<cSfSampleHeader>& headers = reader.getSampleHeaders().getRecords();
    samples.clear();

    for (size_t i = 0; i < headers.size(); ++i)
    {
        // A copy, so the repairs below change what the bank receives but not the reader's arrays.
        cSfSampleHeader h = headers[i];
        // The reader checks every header against the data it has; this also covers the
        // terminal header and banks without sample data, so no sample reaches outside it.
        const bool empty = h.start == 0 && h.end == 0;
        // An all-zero header is accepted as it is; otherwise the end must lie within the sample
        // words and at least kMinSampleWords past the start.
        if (!empty && (h.end > wordCount || static_cast<uint64_t>(h.end) < static_cast<uint64_t>(h.start) + kMinSampleWords))
        {
            cLog::getInstance().log(3, "Bad End/Start index in Sample %d: %.20s", static_cast<int>(i), h.name);
            reader.getDamage().addRepair();
            // Zeroing all four positions turns the header into an empty sample, which the loop
            // check below then skips.
            h.start = h.end = h.loopStart = h.loopEnd = 0;
        }
        else if (!empty && (h.loopEnd > h.end || h.loopStart < h.start || h.loopStart >= h.loopEnd))
        {
            cLog::getInstance().log(3, "Bad Loop index in Sample %d: %.20s", static_cast<int>(i), h.name);
            reader.getDamage().addRepair();
            // This branch is reached only after the end check passed, so end is at least start + 4
            // and the subtraction cannot wrap. Start 100 and end 110 give a loop of 101..109;
            // start 0 and end 1000 give 8..992. Both keep loopStart below loopEnd.
            const bool shortSample = h.end - h.start < 20;
            h.loopStart = h.start + (shortSample ? 1 : 8);
            h.loopEnd = h.end - (shortSample ? 1 : 8);
        }

        cXSample* sample = new cXSample();
        sample->setName(cSfontFile::nameText(h.name));
        sample->setStart(static_cast<int32_t>(h.start));
        // The end and both loop points are stored relative to the start, so the sample reads them
        // from its own first word in the shared data.
        sample->setEnd(static_cast<int32_t>(h.end - h.start));
        sample->setLoopStart(static_cast<int32_t>(h.loopStart - h.start));
        sample->setLoopEnd(static_cast<int32_t>(h.loopEnd - h.start));
        // Rates above INT32_MAX are clamped so the signed cast cannot turn negative.
        sample->setSampleRate(static_cast<int32_t>(std::min<uint32_t>(h.sampleRate, INT32_MAX)));
        sample->setRootKey(h.pitchKey);
        sample->setFineCorrection(h.pitchCorrection);
        sample->setLink(h.sampleLink);
        sample->setType(h.sampleType);
        sample->setData(&data);
        samples.add(sample);
    }
}

void buildInstruments(cSfontFile& reader, cXfont& bank)
{
    cXInstrumentList& instruments = bank.getInstrumentList();
    instruments.clear();
    const std::vector<cSfInstrumentHeader>& headers = reader.getInstrumentHeaders().getRecords();
    const std::vector<cSfBag>& bags = reader.getInstrumentBags().getRecords();
    const std::vector<cSfGenerator>& gens = reader.getInstrumentGenerators().getRecords();
    const std::vector<cSfModulator>& mods = reader.getInstrumentModulators().getRecords();
    const cSfLevelRepair& repair = reader.getInstrumentRepair();
    const cXSampleList& samples = bank.getSampleList();
    // The last sample header is the file's terminal record, not a sample.
    const int playableSamples = std::max(samples.size() - 1, 0);
    int16_t* scratch = reader.getScratch();

    // Stops one short because the last header is the terminal record and headerBagRange reads
    // headers[i + 1].
    for (size_t i = 0; i + 1 < headers.size(); ++i)
    {
        cXInstrument* instrument = new cXInstrument();
        instrument->setName(cSfontFile::nameText(headers[i].name));

        // A silent instrument keeps its place, so the presets' instrument indices still hold.
        uint32_t bagBegin = 0, bagEnd = 0;
        if (!repair.isSilent(i))
            headerBagRange(headers, i, bags.size(), bagBegin, bagEnd);
        for (uint32_t b = bagBegin; b < bagEnd; ++b)
        {
            cXInstrumentZone* zone = new cXInstrumentZone();
            // Each zone starts from the global zone's ranges and component type, then its own
            // generators override them; the global zone can only come from the first bag, so every
            // later bag sees it.
            if (const cXInstrumentZone* global = instrument->getGlobalZone())
            {
                zone->setRanges(*global);
                zone->setComponentType(global->getComponentType());
            }
            // Cleared per zone so the address pairs in convertOperator combine only this zone's
            // words.
            std::fill(scratch, scratch + cSfontFile::kScratchSize, int16_t(0));

            bool hasSample = false;
            uint32_t genBegin = 0, genEnd = 0;
            bagRange(bags, b, static_cast<uint32_t>(gens.size()), true, genBegin, genEnd);
            // Generators after the sample operator in the same bag are ignored.
            for (uint32_t g = genBegin; g < genEnd && !hasSample; ++g)
            {
                const uint16_t op = gens[g].op;
                const uint16_t raw = gens[g].amount;
                // Operators above 74 carry no meaning here, and writing them would overrun
                // scratch.
                if (op > kLastFileOperator)
                    continue;
                scratch[op] = static_cast<int16_t>(raw);
                if (op == kOpKeyRange)
                    zone->setKeyRange(raw & 0xFF, raw >> 8);
                else if (op == kOpVelocityRange)
                    zone->setVelocityRange(raw & 0xFF, raw >> 8);
                else if (op == kOpSample)
                {
                    hasSample = true;
                    // The terminal sample header is excluded: an index equal to the last slot
                    // counts as a refusal and leaves the zone without a sample.
                    if (raw < playableSamples)
                        zone->setSample(samples.at(raw));
                    else
                    {
                        cLog::getInstance().log(3, "Wrong Sample Index!!!");
                        reader.getDamage().addRefusal();
                    }
                }
                else
                {
                    cXGenerator generator;
                    if (convertOperator(op, raw, scratch, generator))
                    {
                        zone->generators().setGenerator(generator);
                        if (op == 61)
                            zone->setComponentType(raw);
                    }
                }
            }

            uint32_t modBegin = 0, modEnd = 0;
            if (!repair.dropsModulators(b))
                bagRange(bags, b, static_cast<uint32_t>(mods.size()), false, modBegin, modEnd);
            addModulators(*zone, mods, modBegin, modEnd);

            // Only the first bag of an instrument can become its global zone, and only when it
            // names no sample; a later bag without a sample is kept as an ordinary zone.
            if (b == bagBegin && !hasSample)
                instrument->setGlobalZone(zone);
            else if (zone->getComponentType() == kNoSoundComponent)
                delete zone;
            else
                instrument->getZones().add(zone);
        }
        // Built after every zone has been added.
        instrument->getZones().buildKeyIndex();
        instruments.add(instrument);
    }
}

// Ranges are tested in order, and the key and velocity ranges and operators 62 and 74 are handled
// before the offset check. An operator that matches nothing, including the instrument-only sample
// operator, is dropped.
void setPresetOperator(uint16_t op, uint16_t raw, cXPresetZone& zone, cXEffectPrmList& selectors,
                       cXEffectPrmList& parameters, cXControlList& controls, const int16_t* scratch)
{
    const int32_t amount = signedAmount(raw);
    if (op >= 300 && op <= 303)
        selectors.setParameter(op - 300, amount);
    else if (op >= 400 && op <= 415)
        parameters.setParameter(op - 300, amount);
    else if (op >= 500 && op <= 503)
        selectors.setParameter(op - 300, amount);
    else if (op >= 600 && op <= 615)
        parameters.setParameter(op - 300, amount);
    else if (op >= 700 && op <= 705)
        controls.setControl(op - 700, amount);
    else if (op >= 800 && op <= 803)
        selectors.setParameter(op - 400, amount);
    else if (op >= 900 && op <= 915)
        parameters.setParameter(op - 400, amount);
    else if (op >= kOpInstrumentParameterFirst && op <= kOpInstrumentParameterLast)
        // The instrument's own parameters under their channel parameter ids (1000..1099): an
        // organ preset's drawbars and settings, which its manual applies when it connects.
        parameters.setParameter(op, amount);
    else if (op == kOpKeyRange)
        zone.setKeyRange(raw & 0xFF, raw >> 8);
    else if (op == kOpVelocityRange)
        zone.setVelocityRange(raw & 0xFF, raw >> 8);
    else if (op == 62)
        zone.generators().setGenerator(cXGenerator(29, raw));
    else if (op == 74)
        zone.generators().setGenerator(cXGenerator(61, raw));
    else if (isPresetOffsetOperator(op))
    {
        cXGenerator generator;
        if (convertOperator(op, raw, scratch, generator))
            zone.generators().setGenerator(generator);
    }
}

void buildPresets(cSfontFile& reader, cXfont& bank)
{
    cXPresetList& presets = bank.getPresetList();
    presets.clear();
    const std::vector<cSfPresetHeader>& headers = reader.getPresetHeaders().getRecords();
    const std::vector<cSfBag>& bags = reader.getPresetBags().getRecords();
    const std::vector<cSfGenerator>& gens = reader.getPresetGenerators().getRecords();
    const std::vector<cSfModulator>& mods = reader.getPresetModulators().getRecords();
    const cSfLevelRepair& repair = reader.getPresetRepair();
    const cXInstrumentList& instruments = bank.getInstrumentList();
    const int16_t* scratch = reader.getScratch();

    for (size_t i = 0; i + 1 < headers.size(); ++i)
    {
        cXPreset* preset = new cXPreset();
        preset->setName(cSfontFile::nameText(headers[i].name));
        preset->setProgram(cXProgram(headers[i].preset, headers[i].bank, reader.getFontIndex()));

        // A silent preset keeps its program key, so selecting it finds it and plays nothing.
        uint32_t bagBegin = 0, bagEnd = 0;
        if (!repair.isSilent(i))
            headerBagRange(headers, i, bags.size(), bagBegin, bagEnd);
        for (uint32_t b = bagBegin; b < bagEnd; ++b)
        {
            cXPresetZone* zone = new cXPresetZone();
            if (const cXPresetZone* global = preset->getGlobalZone())
                zone->setRanges(*global);
            // These lists are kept only when this bag becomes the preset's global zone; for every
            // other zone they are filled and then discarded.
            cXEffectPrmList selectors;
            selectors.reset();
            cXEffectPrmList parameters;
            cXControlList controls;

            bool hasInstrument = false;
            uint32_t genBegin = 0, genEnd = 0;
            bagRange(bags, b, static_cast<uint32_t>(gens.size()), true, genBegin, genEnd);
            // Operators after the instrument operator in the same bag are ignored.
            for (uint32_t g = genBegin; g < genEnd && !hasInstrument; ++g)
            {
                const uint16_t op = gens[g].op;
                if (op == kOpInstrument)
                {
                    hasInstrument = true;
                    // The raw amount is used unsigned as the instrument index; a null result still
                    // leaves the zone in place and is counted as a refusal.
                    zone->setInstrument(instruments.getInstrument(gens[g].amount));
                    if (zone->getInstrument() == nullptr)
                        reader.getDamage().addRefusal();
                }
                else
                    setPresetOperator(op, gens[g].amount, *zone, selectors, parameters, controls, scratch);
            }

            uint32_t modBegin = 0, modEnd = 0;
            if (!repair.dropsModulators(b))
                bagRange(bags, b, static_cast<uint32_t>(mods.size()), false, modBegin, modEnd);
            addModulators(*zone, mods, modBegin, modEnd);

            if (b == bagBegin && !hasInstrument)
            {
                preset->setGlobalZone(zone);
                // Parameters are merged into the selectors, and the combined list becomes the
                // preset's effect parameters.
                selectors.mergeFrom(parameters);
                preset->getEffect().m_prmList = selectors;
                preset->getControls() = controls;
            }
            else
                preset->getZones().add(zone);
        }
        // Presets without a global zone get reset effect parameters and cleared controls.
        if (preset->getGlobalZone() == nullptr)
        {
            preset->getEffect().m_prmList.reset();
            preset->getControls().clear();
        }
        preset->setBank(&bank);
        presets.add(preset);
    }
}
}

// The order matters: sample data is adopted first because buildSamples reads its word count and
// points every sample at it; samples come before instruments, which look them up by index, and
// instruments come before presets, which look instruments up by index.
int cSfontFile::buildBank(cXfont& bank)
{
    bank.setName(m_path);
    bank.setTitle(getInfoText(kInfoInam));

    uint32_t wordCount = 0;
    uint32_t lowByteCount = 0;
    // After these calls the reader no longer holds the sample memory, so the data object owns it.
    std::unique_ptr<int16_t[]> words = takeSampleWords(wordCount);
    std::unique_ptr<uint8_t[]> lowBytes = takeLowBytes(lowByteCount);
    cXSampleData& data = bank.getSampleData();
    data.adopt(std::move(words), wordCount, std::move(lowBytes), lowByteCount);
    // Another bank in this process may hold the same samples: one copy stays.
    if (const auto& block = data.getBlock())
        data.share(cXSampleStore::offer(cXSampleStore::keyOf(*block, m_wordsHash, m_lowBytesHash), block));

    buildSamples(*this, bank);
    buildInstruments(*this, bank);
    buildPresets(*this, bank);
    // Set last, so the damage also includes the repairs and refusals counted while building
    // samples, instruments and presets.
    bank.setDamage(m_damage);
    return 0;
}
