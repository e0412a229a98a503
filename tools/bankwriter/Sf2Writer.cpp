/*
 * Builds a SoundFont 2 bank in memory and turns it into file bytes. Callers add info strings,
 * samples, instruments and presets, and fill zones through chained generator and modulator calls
 * on the references that instrumentZone and presetZone return. buildTree checks the record counts
 * against kMaxRecords, throws std::length_error when one is exceeded, and otherwise lays the data
 * out as a RIFF chunk tree with INFO, sdta and pdta lists. serialize writes that tree as
 * little-endian bytes and can also report where each chunk starts and ends; find locates a chunk
 * by path, so a tree can be changed before it is written.
 */
#include "bankwriter/Sf2Writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sf2
{
namespace
{
// Each sample is followed by this many zero frames in smpl and in sm24, so the next sample starts
// data.size() + 46 frames later: a 100-frame sample at 0 puts the next one at 146.
constexpr size_t kSampleGap = 46; // zero words after every sample, as the format asks

// Little-endian, low byte first, as RIFF requires: 0x1234 is written as 0x34 then 0x12.
void appendU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low 16 bits first, then high, which gives four little-endian bytes.
void appendU32(std::vector<uint8_t>& out, uint32_t v)
{
    appendU16(out, static_cast<uint16_t>(v & 0xffff));
    appendU16(out, static_cast<uint16_t>(v >> 16));
}

// Fixed 20-byte name field: longer names are cut at 20 bytes and shorter ones are zero-padded, so
// a name of 20 or more characters has no terminating zero.
void appendName(std::vector<uint8_t>& out, const std::string& name)
{
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// Chunk ids always take four bytes: shorter ids are padded with spaces and longer ones are cut.
void appendId(std::vector<uint8_t>& out, const std::string& id)
{
    for (size_t i = 0; i < 4; ++i)
        out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}

// Zero-terminated and padded to an even length: "EMU8000" (7 characters) becomes 8 bytes, and
// "abcd" becomes 6 (4 characters, the terminator and one pad byte).
std::vector<uint8_t> text(const std::string& s)
{
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    if (out.size() % 2 != 0)
        out.push_back(0);
    return out;
}

// Records of each kind in the bag, generator and modulator lists of one level.
struct ZoneCounts
{
    size_t bags = 0, generators = 0, modulators = 0;
};

// Sums bags, generators and modulators over every header of one level, so checkLimits can reject a
// bank before any index is narrowed to 16 bits.
template <typename Header>
ZoneCounts countZones(const std::deque<Header>& headers)
{
    ZoneCounts counts;
    for (const Header& h : headers)
        for (const Zone& z : h.zones)
        {
            ++counts.bags;
            counts.generators += z.generators.size();
            counts.modulators += z.modulators.size();
        }
    return counts;
}

// The bag, generator and modulator records of one level (presets or instruments). The indices
// are 16-bit in the file; checkLimits has made sure that every one fits.
template <typename Header>
void writeZones(const std::deque<Header>& headers, std::vector<uint16_t>& firstBag, std::vector<uint8_t>& bag,
                std::vector<uint8_t>& mod, std::vector<uint8_t>& gen)
{
    // The running totals give each bag its first generator and first modulator, so bag k's records
    // end where bag k+1 begins. Example: two presets with zones of 2 and 1 generators, then one
    // zone of 3, give firstBag 0, 2, 3 and bag generator indices 0, 2, 3, 6.
    uint32_t bags = 0, gens = 0, mods = 0;
    for (const Header& h : headers)
    {
        // A header without zones gets the same first-bag index as the header after it, so its bag
        // range is empty.
        firstBag.push_back(static_cast<uint16_t>(bags));
        for (const Zone& z : h.zones)
        {
            appendU16(bag, static_cast<uint16_t>(gens));
            appendU16(bag, static_cast<uint16_t>(mods));
            ++bags;
            for (const Generator& g : z.generators)
            {
                appendU16(gen, g.op);
                appendU16(gen, g.amount);
                ++gens;
            }
            for (const Modulator& m : z.modulators)
            {
                appendU16(mod, m.source);
                appendU16(mod, m.destination);
                appendU16(mod, static_cast<uint16_t>(m.amount));
                appendU16(mod, m.amountSource);
                appendU16(mod, m.transform);
                ++mods;
            }
        }
    }
    // An extra entry for the terminal EOP or EOI header closes the last real header's bag range.
    firstBag.push_back(static_cast<uint16_t>(bags));
    // This bag points one past the last generator and modulator, which ends the final zone's
    // ranges.
    appendU16(bag, static_cast<uint16_t>(gens)); // terminal bag
    appendU16(bag, static_cast<uint16_t>(mods));
    // Each list ends with one all-zero record of its record size.
    gen.insert(gen.end(), kGenSize, 0);
    mod.insert(mod.end(), kModSize, 0);
}
}

// The amount is stored as 16 bits, so negative amounts wrap to two's complement: -1 is stored as
// 0xFFFF.
Zone& Zone::gen(uint16_t op, int amount)
{
    generators.push_back({ op, static_cast<uint16_t>(amount) });
    return *this;
}

// Low key in the low byte, high key in the high byte, each masked to 8 bits: keyRange(36, 72)
// gives 0x4824.
Zone& Zone::keyRange(int low, int high)
{
    return gen(KeyRange, (low & 0xff) | ((high & 0xff) << 8));
}

Zone& Zone::velRange(int low, int high)
{
    return gen(VelRange, (low & 0xff) | ((high & 0xff) << 8));
}

Zone& Zone::mod(const Modulator& m)
{
    modulators.push_back(m);
    return *this;
}

// Path segments are split at '/'. Each is matched against listType for lists and against id for
// leaves, so "pdta/shdr" finds LIST pdta and then its shdr. If a deeper match fails, the search
// goes on through later siblings with the same head. The result is nullptr when nothing matches.
Chunk* Chunk::find(const std::string& path)
{
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (Chunk& c : children)
    {
        if ((c.isList() ? c.listType : c.id) != head)
            continue;
        if (slash == std::string::npos)
            return &c;
        if (Chunk* found = c.find(path.substr(slash + 1)))
            return found;
    }
    return nullptr;
}

Chunk Chunk::list(const std::string& id, const std::string& listType, std::vector<Chunk> children)
{
    Chunk c;
    c.id = id;
    c.listType = listType;
    c.children = std::move(children);
    return c;
}

Chunk Chunk::leaf(const std::string& id, std::vector<uint8_t> data)
{
    Chunk c;
    c.id = id;
    c.data = std::move(data);
    return c;
}

Sf2Writer::Sf2Writer() = default;

void Sf2Writer::addInfo(const std::string& id, const std::string& textValue)
{
    m_info.emplace_back(id, textValue);
}

// The returned index is the sample's position in shdr.
int Sf2Writer::addSample(const Sample& sample)
{
    m_samples.push_back(sample);
    return static_cast<int>(m_samples.size()) - 1;
}

int Sf2Writer::addSample(const std::string& name, const std::vector<int16_t>& data, uint32_t sampleRate,
                         uint32_t loopStart, uint32_t loopEnd, uint8_t rootKey)
{
    Sample s;
    s.name = name;
    s.data = data;
    s.sampleRate = sampleRate;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    s.rootKey = rootKey;
    return addSample(s);
}

// Values are clamped to [-1, 1]. In 24-bit mode they are scaled by 8388607, the top 16 bits go to
// data and the low 8 to low24: 0.5 gives 4194304 (0x400000), so data 0x4000 and low byte 0. In
// 16-bit mode 0.5 * 32767 rounds to 16384.
int Sf2Writer::addSample(const std::string& name, const std::vector<float>& data, uint32_t sampleRate,
                         uint32_t loopStart, uint32_t loopEnd, uint8_t rootKey, bool bits24)
{
    Sample s;
    s.name = name;
    s.sampleRate = sampleRate;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    s.rootKey = rootKey;
    for (float f : data)
    {
        const double clamped = std::max(-1.0, std::min(1.0, static_cast<double>(f)));
        if (bits24)
        {
            const int32_t v = static_cast<int32_t>(std::lround(clamped * 8388607.0));
            s.data.push_back(static_cast<int16_t>(v >> 8));
            s.low24.push_back(static_cast<uint8_t>(v & 0xff));
        }
        else
            s.data.push_back(static_cast<int16_t>(std::lround(clamped * 32767.0)));
    }
    return addSample(s);
}

// amplitude * sin(2π·f·i/rate), starting at phase zero: with f equal to a quarter of the rate this
// gives 0, a, 0, -a.
std::vector<float> Sf2Writer::sine(double frequency, double sampleRate, size_t frames, float amplitude)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * frequency * static_cast<double>(i) / sampleRate));
    return out;
}

int Sf2Writer::addInstrument(const std::string& name)
{
    m_instruments.push_back({ name, {} });
    return static_cast<int>(m_instruments.size()) - 1;
}

Zone& Sf2Writer::instrumentZone(int instrument)
{
    return m_instruments[static_cast<size_t>(instrument)].zones.emplace_back();
}

// program and bank are narrowed to 16 bits without a range check.
int Sf2Writer::addPreset(const std::string& name, int program, int bank)
{
    Preset p;
    p.name = name;
    p.program = static_cast<uint16_t>(program);
    p.bank = static_cast<uint16_t>(bank);
    m_presets.push_back(p);
    return static_cast<int>(m_presets.size()) - 1;
}

Zone& Sf2Writer::presetZone(int preset)
{
    return m_presets[static_cast<size_t>(preset)].zones.emplace_back();
}

// Lists are checked in the order shown, and the message names the first one over kMaxRecords. An
// empty string means every list fits.
std::string Sf2Writer::checkLimits() const
{
    const ZoneCounts presets = countZones(m_presets);
    const ZoneCounts instruments = countZones(m_instruments);
    const std::pair<const char*, size_t> lists[] = {
        { "preset zones (pbag)", presets.bags },
        { "preset generators (pgen)", presets.generators },
        { "preset modulators (pmod)", presets.modulators },
        { "instrument zones (ibag)", instruments.bags },
        { "instrument generators (igen)", instruments.generators },
        { "instrument modulators (imod)", instruments.modulators },
        { "instruments (inst)", m_instruments.size() },
        { "samples (shdr)", m_samples.size() },
    };
    for (const auto& [what, count] : lists)
        if (count > kMaxRecords)
            return "the bank needs " + std::to_string(count) + " " + what + "; a SoundFont 2 bank indexes at most "
                + std::to_string(kMaxRecords) + " in one list";
    return {};
}

// Order of the tree: INFO (ifil, isng, INAM, then added entries in the order they were added),
// sdta, then pdta.
Chunk Sf2Writer::buildTree() const
{
    const std::string overflow = checkLimits();
    if (!overflow.empty())
        throw std::length_error(overflow);
    std::vector<Chunk> info;
    std::vector<uint8_t> ifil;
    // Format version 2.1, major first.
    appendU16(ifil, 2);
    appendU16(ifil, 1);
    info.push_back(Chunk::leaf("ifil", ifil));
    info.push_back(Chunk::leaf("isng", text("EMU8000")));
    info.push_back(Chunk::leaf("INAM", text(m_name)));
    // Added entries follow the fixed ones; an id that repeats ifil, isng or INAM is written a
    // second time.
    for (const auto& [id, value] : m_info)
        info.push_back(Chunk::leaf(id, text(value)));

    std::vector<uint8_t> smpl, sm24, shdr;
    for (const Sample& s : m_samples)
    {
        // start counts 16-bit frames, not bytes, hence the division by 2.
        const uint32_t start = static_cast<uint32_t>(smpl.size() / 2);
        for (size_t i = 0; i < s.data.size(); ++i)
        {
            appendU16(smpl, static_cast<uint16_t>(s.data[i]));
            // sm24 gets one byte for every frame and gap word, zero where a sample has no low
            // bytes, so it stays aligned with smpl.
            sm24.push_back(i < s.low24.size() ? s.low24[i] : 0);
        }
        for (size_t i = 0; i < kSampleGap; ++i)
        {
            appendU16(smpl, 0);
            sm24.push_back(0);
        }
        appendName(shdr, s.name);
        appendU32(shdr, start);
        // Loop points are relative to the sample and become absolute by adding start: a sample at
        // 146 with loopStart 10 records 156.
        appendU32(shdr, start + static_cast<uint32_t>(s.data.size()));
        appendU32(shdr, start + s.loopStart);
        appendU32(shdr, start + s.loopEnd);
        appendU32(shdr, s.sampleRate);
        shdr.push_back(s.rootKey);
        shdr.push_back(static_cast<uint8_t>(s.correction));
        appendU16(shdr, s.link);
        appendU16(shdr, s.type);
    }
    // Terminal EOS record: the name followed by zeros for the rest of the header.
    appendName(shdr, "EOS");
    shdr.insert(shdr.end(), kShdrSize - 20, 0);
    // smpl is always even because it holds 16-bit words; sm24 holds one byte per frame and may
    // need a pad byte.
    if (sm24.size() % 2 != 0)
        sm24.push_back(0);

    std::vector<Chunk> sdta { Chunk::leaf("smpl", smpl) };
    // sm24 is always built, but it goes into the tree only when m_write24 is set.
    if (m_write24)
        sdta.push_back(Chunk::leaf("sm24", sm24));

    std::vector<uint16_t> presetBags, instrumentBags;
    std::vector<uint8_t> pbag, pmod, pgen, ibag, imod, igen, phdr, inst;
    writeZones(m_presets, presetBags, pbag, pmod, pgen);
    writeZones(m_instruments, instrumentBags, ibag, imod, igen);
    // The loop runs one step past the end to write the terminal EOP header, whose bag index is the
    // extra entry that writeZones appended. The 12 zero bytes fill the library, genre and
    // morphology fields.
    for (size_t i = 0; i <= m_presets.size(); ++i)
    {
        const bool terminal = i == m_presets.size();
        appendName(phdr, terminal ? "EOP" : m_presets[i].name);
        appendU16(phdr, terminal ? 0 : m_presets[i].program);
        appendU16(phdr, terminal ? 0 : m_presets[i].bank);
        appendU16(phdr, presetBags[i]);
        phdr.insert(phdr.end(), 12, 0);
    }
    // Likewise, the terminal EOI entry takes the final instrument bag index.
    for (size_t i = 0; i <= m_instruments.size(); ++i)
    {
        appendName(inst, i == m_instruments.size() ? "EOI" : m_instruments[i].name);
        appendU16(inst, instrumentBags[i]);
    }

    // The nine pdta subchunks go in the order the format fixes.
    std::vector<Chunk> pdta {
        Chunk::leaf("phdr", phdr), Chunk::leaf("pbag", pbag), Chunk::leaf("pmod", pmod),
        Chunk::leaf("pgen", pgen), Chunk::leaf("inst", inst), Chunk::leaf("ibag", ibag),
        Chunk::leaf("imod", imod), Chunk::leaf("igen", igen), Chunk::leaf("shdr", shdr),
    };
    return Chunk::list("RIFF", "sfbk",
                       { Chunk::list("LIST", "INFO", info), Chunk::list("LIST", "sdta", sdta),
                         Chunk::list("LIST", "pdta", pdta) });
}

namespace
{
// The size field is written as zero and filled in afterwards, because a list's size depends on its
// children. The size counts everything after the field, list type included, but not the pad byte.
// A non-negative sizeOverride replaces only the number written; padding still follows the real
// size.
void serializeInto(const Chunk& c, std::vector<uint8_t>& out, std::vector<size_t>* boundaries)
{
    // Each chunk adds its start offset and its end offset after padding.
    if (boundaries)
        boundaries->push_back(out.size());
    appendId(out, c.id);
    const size_t sizeAt = out.size();
    appendU32(out, 0);
    if (c.isList())
    {
        appendId(out, c.listType);
        for (const Chunk& child : c.children)
            serializeInto(child, out, boundaries);
    }
    else
        out.insert(out.end(), c.data.begin(), c.data.end());
    const size_t size = out.size() - sizeAt - 4;
    putU32(out, sizeAt, c.sizeOverride >= 0 ? static_cast<uint32_t>(c.sizeOverride) : static_cast<uint32_t>(size));
    if (size % 2 != 0)
        out.push_back(0);
    if (boundaries)
        boundaries->push_back(out.size());
}
}

// A child's end offset equals the next sibling's start, so the offsets are sorted and duplicates
// removed.
std::vector<uint8_t> Sf2Writer::serialize(const Chunk& root, std::vector<size_t>* boundaries)
{
    std::vector<uint8_t> out;
    serializeInto(root, out, boundaries);
    if (boundaries)
    {
        std::sort(boundaries->begin(), boundaries->end());
        boundaries->erase(std::unique(boundaries->begin(), boundaries->end()), boundaries->end());
    }
    return out;
}

// at() throws std::out_of_range if offset + 1 is past the end.
void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    bytes.at(offset) = static_cast<uint8_t>(value & 0xff);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    putU16(bytes, offset, static_cast<uint16_t>(value & 0xffff));
    putU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

uint16_t getU16(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return getU16(bytes, offset) | (static_cast<uint32_t>(getU16(bytes, offset + 2)) << 16);
}

// Returns false when the file cannot be opened, the write is short, or closing fails. An empty
// vector produces an empty file.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
}
