/*
 * Loads a SoundFont bank by acting as the delegate of a RIFF walk. Each reported chunk is matched
 * by its path of list sub-identifiers and decoded from little-endian records into arrays, and any
 * damage found is recorded in m_damage as a refusal or a repair. The expected sizes of bag,
 * modulator and generator chunks come from the last index in the chunk read before them, so
 * acceptance depends on the order in which chunks appear in the file. After the walk, onLoadEnd
 * clamps sample headers to the sample data and repairs the index chains of the preset and
 * instrument levels. load then refuses the bank unless all nine pdta arrays are present.
 */
#include "bank/files/cSfontFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bank/files/cRiffFile.h"
#include "core/runtime/cFileBase.h"
#include "core/runtime/cLargePages.h"
#include "core/runtime/cLog.h"

namespace
{
// These are the record sizes in bytes of the pdta chunks. A header chunk's size must be a multiple
// of its record size, and a bag, modulator or generator chunk must match an exact record count.
constexpr size_t kPhdrSize = 38;
constexpr size_t kBagSize = 4;
constexpr size_t kModSize = 10;
constexpr size_t kGenSize = 4;
constexpr size_t kInstSize = 22;
constexpr size_t kShdrSize = 46;

// Little-endian reads that do not depend on host byte order or on alignment.
uint16_t u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(u16(p)) | (static_cast<uint32_t>(u16(p + 2)) << 16);
}

// The texts are stored in m_texts in this order, matched against chunk identifiers under
// /sfbk/INFO.
const char* const kInfoIds[cSfontFile::kInfoTextCount] = { "isng", "INAM", "irom", "ICRD",
                                                            "IENG", "IPRD", "ICOP", "ISFT" };

// Which indices of a chain (bag indices of headers, generator or modulator indices of bags) can
// be trusted: those inside the array they point into that lie on every longest non-decreasing run
// of such indices. A bent index falls off that run; where two indices contradict each other and
// either could be the bent one, neither is trusted. An intact chain is trusted whole.
std::vector<bool> trustedIndices(const std::vector<uint32_t>& values, uint32_t count)
{
    // before[k] is the length of the longest non-decreasing run of valid indices ending at k, and
    // after[k] the length of the one starting at k; out-of-range entries keep zero in both.
    const size_t n = values.size();
    std::vector<uint32_t> before(n, 0), after(n, 0);
    std::vector<uint32_t> tails;
    // Longest run ending at k (patience sorting); upper_bound keeps equal indices in one run.
    const auto extend = [&tails](uint32_t value) {
        // tails[j] holds the smallest last value of any run of length j + 1, so the upper_bound
        // position gives the longest run the value can extend; e.g. with tails [0,2], value 1
        // lands at position 1, giving length 2, and replaces the 2.
        const auto at = std::upper_bound(tails.begin(), tails.end(), value);
        const uint32_t length = static_cast<uint32_t>(at - tails.begin()) + 1;
        if (at == tails.end())
            tails.push_back(value);
        else
            *at = value;
        return length;
    };
    for (size_t k = 0; k < n; ++k)
        if (values[k] < count)
            before[k] = extend(values[k]);
    // A run starting at k, read backwards, is a non-increasing run ending at k: mirror the values.
    tails.clear();
    // Both passes find the same longest length, so tails.size() after this mirrored pass is the
    // overall longest run.
    for (size_t k = n; k-- > 0;)
        if (values[k] < count)
            after[k] = extend(count - 1 - values[k]);
    const uint32_t longest = static_cast<uint32_t>(tails.size());

    // Every longest run takes exactly one index of each length; an index is on all of them when
    // no other index of its length is on any.
    std::vector<uint32_t> onSomeRun(static_cast<size_t>(longest) + 1, 0);
    // An index lies on some longest run exactly when the run ending at it and the run starting at
    // it, sharing it, add up to the longest. Example: values [0,2,1,3] with count 4 give before
    // [1,2,2,3], after [3,2,2,1] and longest 3, so all four lie on some run.
    const auto onRun = [&](size_t k) { return values[k] < count && before[k] + after[k] - 1 == longest; };
    for (size_t k = 0; k < n; ++k)
        if (onRun(k))
            ++onSomeRun[before[k]];
    std::vector<bool> trusted(n, false);
    // Continuing the example, length 2 is taken by both the 2 and the 1, so only indices 0 and 3
    // are trusted; for an empty chain the result is empty.
    for (size_t k = 0; k < n; ++k)
        trusted[k] = onRun(k) && onSomeRun[before[k]] == 1;
    return trusted;
}

// Trusted indices of a chain; the others are set to the last trusted one before them, so the
// array stays non-decreasing and inside its target. True when any index was not trusted.
template <typename T, typename Get, typename Set>
bool repairChain(std::vector<T>& records, uint32_t targetCount, Get get, Set set, std::vector<bool>& trusted)
{
    std::vector<uint32_t> values;
    values.reserve(records.size());
    for (const T& r : records)
        values.push_back(get(r));
    trusted = trustedIndices(values, targetCount);
    bool repaired = false;
    // previous starts at 0, so untrusted indices that come before any trusted one become 0;
    // [0,2,1,3] is repaired to [0,0,0,3].
    uint32_t previous = 0;
    for (size_t k = 0; k < records.size(); ++k)
    {
        if (trusted[k])
            previous = values[k];
        else
        {
            set(records[k], static_cast<uint16_t>(previous));
            repaired = true;
        }
    }
    return repaired;
}
}

cSfontFile::cSfontFile()
{
    std::memset(m_texts, 0, sizeof(m_texts));
    std::memset(m_scratch, 0, sizeof(m_scratch));
}

cSfontFile::~cSfontFile() = default;

std::string cSfontFile::nameText(const char (&name)[20])
{
    // strnlen stops at 20, so a name that fills all 20 bytes without a terminator still yields 20
    // characters and never reads past the field.
    return std::string(name, strnlen(name, sizeof(name)));
}

int cSfontFile::load(cFileBase& file)
{
    m_path = file.getPath();
    cRiffFile riff;
    riff.setDelegate(this);
    // The walk calls onLoadBegin, onChunk and onLoadEnd on this object, so all reading and repairs
    // are finished when it returns.
    if (riff.load(&file) != 0)
        return -1;
    // A chunk refused for its size never sets its array, so a bank with a refused pdta chunk fails
    // here.
    if (!m_phdr.isPresent() || !m_pbag.isPresent() || !m_pmod.isPresent() || !m_pgen.isPresent()
        || !m_inst.isPresent() || !m_ibag.isPresent() || !m_imod.isPresent() || !m_igen.isPresent()
        || !m_shdr.isPresent())
    {
        cLog::getInstance().log(3, "Missing mandatory chunk in file !!!");
        return -1;
    }
    return 0;
}

void cSfontFile::freeArrays()
{
    m_comment.reset();
    m_commentLength = 0;
    m_smpl.reset();
    m_smplCount = 0;
    m_smplPresent = false;
    m_sm24.reset();
    m_sm24Count = 0;
    m_sm24Present = false;
    m_phdr.reset();
    m_pbag.reset();
    m_pmod.reset();
    m_pgen.reset();
    m_inst.reset();
    m_ibag.reset();
    m_imod.reset();
    m_igen.reset();
    m_shdr.reset();
}

void cSfontFile::onLoadBegin()
{
    // The arrays are reset and the sample flags and counts cleared, so a second load on the same
    // object starts empty.
    freeArrays();
    m_presetRepair = cSfLevelRepair();
    m_instrumentRepair = cSfLevelRepair();
    m_damage = cXBankDamage();
}

void cSfontFile::onLoadEnd()
{
    if (m_shdr.isPresent())
        checkSamples();
    repairIndices();
}

bool cSfontFile::onError()
{
    cLog::getInstance().log(3, "Riff file Error");
    // Returning false means any failed header, or any chunk outside its parent, ends the whole
    // load.
    return false;
}

bool cSfontFile::onChunk(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack)
{
    cLog& log = cLog::getInstance();
    // The path joins the sub-identifiers of the open lists, e.g. "/sfbk/pdta/phdr" for a phdr
    // chunk inside the sfbk form and the pdta list.
    std::string path = "/";
    for (const cRiffChunk& open : stack)
        path += open.getSubIdText() + "/";
    path += chunk.isList() ? chunk.getSubIdText() : chunk.getIdText();
    if (log.isEnabled(1))
        log.log(1, "Found Chunk: %s (%lld)", path.c_str(), static_cast<long long>(chunk.getSize()));

    // The format has lists at two levels only: the form and INFO, sdta, pdta inside it.
    if (chunk.isList() && stack.size() >= 2)
    {
        log.log(3, "Too deeply nested LIST in sound font file !!!");
        return false;
    }

    // The form and its three lists carry no data of their own and are simply accepted.
    if (path == "/sfbk" || path == "/sfbk/INFO" || path == "/sfbk/sdta" || path == "/sfbk/pdta")
        return true;
    // Any root other than sfbk, whether a list or a plain chunk, ends the walk.
    if (path.compare(0, 5, "/sfbk") != 0)
    {
        log.log(3, "It is not a sound font file !!!");
        return false;
    }
    // Any other list directly inside sfbk is passed through unread, since deeper lists were
    // refused above.
    if (chunk.isList())
        return true;

    if (path == "/sfbk/INFO/ifil")
        readVersion(chunk, m_version);
    else if (path == "/sfbk/INFO/iver")
        readVersion(chunk, m_romVersion);
    else if (path == "/sfbk/INFO/ICMT")
        readComment(chunk);
    else if (path == "/sfbk/sdta/smpl")
        readSampleWords(chunk);
    else if (path == "/sfbk/sdta/sm24")
        readLowBytes(chunk);
    else if (path == "/sfbk/pdta/phdr")
        readPresetHeaders(chunk);
    else if (path == "/sfbk/pdta/pbag")
        readBags(chunk, m_pbag, true);
    else if (path == "/sfbk/pdta/pmod")
        readModulators(chunk, m_pmod, m_pbag);
    else if (path == "/sfbk/pdta/pgen")
        readGenerators(chunk, m_pgen, m_pbag);
    else if (path == "/sfbk/pdta/inst")
        readInstrumentHeaders(chunk);
    else if (path == "/sfbk/pdta/ibag")
        readBags(chunk, m_ibag, false);
    else if (path == "/sfbk/pdta/imod")
        readModulators(chunk, m_imod, m_ibag);
    else if (path == "/sfbk/pdta/igen")
        readGenerators(chunk, m_igen, m_ibag);
    else if (path == "/sfbk/pdta/shdr")
        readSampleHeaders(chunk);
    else
    {
        // Unknown INFO identifiers, and chunks at any other path, are ignored and still let the
        // walk continue.
        for (int i = 0; i < kInfoTextCount; ++i)
        {
            if (path == std::string("/sfbk/INFO/") + kInfoIds[i])
                readText(chunk, m_texts[i]);
        }
    }
    return true;
}

bool cSfontFile::readBytes(const cRiffChunk& chunk, std::vector<uint8_t>& bytes)
{
    // The walker has checked that the chunk lies inside the file, which bounds this allocation.
    bytes.assign(static_cast<size_t>(chunk.getSize()), 0);
    // readData is not const, hence the cast; it reads the whole chunk, because the buffer matches
    // the chunk size.
    return const_cast<cRiffChunk&>(chunk).readData(bytes.data(), bytes.size()) == 0;
}

void cSfontFile::readVersion(const cRiffChunk& chunk, uint16_t* version)
{
    cLog& log = cLog::getInstance();
    const std::string id = chunk.getIdText();
    std::vector<uint8_t> bytes;
    // Only a 4-byte chunk is accepted, read as two 16-bit numbers, e.g. 02 00 01 00 gives 2.1.
    if (chunk.getSize() != 4)
    {
        log.log(3, "Wrong %s size", id.c_str());
        m_damage.addRefusal();
        return;
    }
    if (!readBytes(chunk, bytes))
        return;
    version[0] = u16(bytes.data());
    version[1] = u16(bytes.data() + 2);
    log.log(1, "Found %s: \"%d.%d\"", id.c_str(), version[0], version[1]);
}

void cSfontFile::readText(const cRiffChunk& chunk, char* field)
{
    cLog& log = cLog::getInstance();
    const std::string id = chunk.getIdText();
    // A refused text leaves the field as it was before, which is all zeros after the constructor.
    if (chunk.getSize() > static_cast<int64_t>(kTextSize))
    {
        log.log(3, "Wrong %s size", id.c_str());
        m_damage.addRefusal();
        return;
    }
    // The field has one byte more than any text, so it stays terminated whatever the file holds.
    std::memset(field, 0, kTextSize + 1);
    const size_t size = static_cast<size_t>(chunk.getSize());
    // The size is at most kTextSize here, so readData reads the whole chunk. The text counts as
    // proper only when its last byte is a terminator: "abc\0" is accepted, while "abcd" is
    // recorded as a repair but stays in the field, terminated by the extra byte.
    if (size == 0 || const_cast<cRiffChunk&>(chunk).readData(field, kTextSize) != 0 || field[size - 1] != 0)
    {
        log.log(3, "Unterminated string %s", id.c_str());
        m_damage.addRepair();
        return;
    }
    log.log(1, "Found %s: \"%s\"", id.c_str(), field);
}

void cSfontFile::readComment(const cRiffChunk& chunk)
{
    cLog& log = cLog::getInstance();
    const std::string id = chunk.getIdText();
    if (chunk.getSize() > static_cast<int64_t>(kCommentMaxSize))
    {
        log.log(3, "Wrong %s size", id.c_str());
        m_damage.addRefusal();
        return;
    }
    const size_t size = static_cast<size_t>(chunk.getSize());
    // One zero byte beyond the chunk keeps the comment terminated even when the file's text is
    // not.
    m_comment.reset(new char[size + 1]);
    std::memset(m_comment.get(), 0, size + 1);
    m_commentLength = static_cast<uint32_t>(size);
    if (size == 0 || const_cast<cRiffChunk&>(chunk).readData(m_comment.get(), size) != 0 || m_comment[size - 1] != 0)
    {
        log.log(3, "Unterminated string %s", id.c_str());
        m_damage.addRepair();
        return;
    }
    log.log(1, "Found %s: \"%s\"", id.c_str(), m_comment.get());
}

bool cSfontFile::readHashed(const cRiffChunk& chunk, void* buffer, size_t size, cXSampleStore::Hash& hash)
{
    // Small enough to stay in the second-level cache between the read and the hash.
    constexpr size_t kPiece = 256 * 1024;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < size;)
    {
        // Pieces of at most 256 KiB are read and hashed in turn; a 600 KiB chunk goes as 256, 256
        // and 88 KiB.
        const size_t piece = size - done < kPiece ? size - done : kPiece;
        if (const_cast<cRiffChunk&>(chunk).readDataAt(static_cast<int64_t>(done), bytes + done, piece) != 0)
            return false;
        hash.add(bytes + done, piece);
        done += piece;
    }
    return true;
}

void cSfontFile::readSampleWords(const cRiffChunk& chunk)
{
    cLog& log = cLog::getInstance();
    const std::string id = chunk.getIdText();
    if (chunk.getSize() % 2 != 0)
    {
        log.log(3, "Wrong %s size", id.c_str());
        m_damage.addRefusal();
        return;
    }
    // The size field is 32-bit, so half of it always fits in a uint32_t count.
    const uint32_t count = static_cast<uint32_t>(chunk.getSize() / 2);
    std::unique_ptr<int16_t[]> words;
    m_wordsHash = cXSampleStore::Hash();
    if (count > 0)
    {
        // Without enough memory the chunk is skipped with a log line only, and the earlier smpl
        // state is kept.
        words.reset(new (std::nothrow) int16_t[count]);
        if (!words)
        {
            log.log(3, "Not enough memory for %s", id.c_str());
            return;
        }
        // The words are read straight into the memory the bank keeps; huge pages make the
        // first touch of a large bank cheap.
        cLargePages::advise(words.get(), static_cast<size_t>(count) * 2);
        if (!readHashed(chunk, words.get(), static_cast<size_t>(count) * 2, m_wordsHash))
            return;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        // Words are swapped only after hashing, so on any host the hash covers the bytes in file
        // order.
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&words[i]);
            words[i] = static_cast<int16_t>(u16(b));
        }
#endif
    }
    m_smpl = std::move(words);
    m_smplCount = count;
    m_smplPresent = true;
    log.log(1, "Found %s: %u 16-bit sample", id.c_str(), count);

    // Low bytes read before these words no longer match them.
    if (m_sm24Present && m_sm24Count != ((m_smplCount + 1u) & ~1u))
    {
        log.log(3, "Wrong expected size in sm24 tag");
        m_damage.addRefusal();
        m_sm24.reset();
        m_sm24Count = 0;
        m_sm24Present = false;
    }
}

void cSfontFile::readLowBytes(const cRiffChunk& chunk)
{
    cLog& log = cLog::getInstance();
    // Low bytes come one per word, rounded up to an even count: 5 words expect 6 bytes and 6 words
    // expect 6. Before any smpl chunk, only an empty sm24 matches.
    const uint32_t expected = m_smplPresent ? ((m_smplCount + 1u) & ~1u) : 0u;
    if (chunk.getSize() != static_cast<int64_t>(expected))
    {
        log.log(3, "Wrong expected size in sm24 tag");
        m_damage.addRefusal();
        return;
    }
    std::unique_ptr<uint8_t[]> bytes;
    m_lowBytesHash = cXSampleStore::Hash();
    if (expected > 0)
    {
        bytes.reset(new (std::nothrow) uint8_t[expected]);
        if (!bytes)
        {
            log.log(3, "Not enough memory for sm24");
            return;
        }
        cLargePages::advise(bytes.get(), expected);
        if (!readHashed(chunk, bytes.get(), expected, m_lowBytesHash))
            return;
    }
    m_sm24 = std::move(bytes);
    m_sm24Count = expected;
    m_sm24Present = true;
    log.log(1, "Found %s: %u 8-bit sample", chunk.getIdText().c_str(), expected);
}

void cSfontFile::readPresetHeaders(const cRiffChunk& chunk)
{
    cLog& log = cLog::getInstance();
    std::vector<uint8_t> bytes;
    if (chunk.getSize() % kPhdrSize != 0)
    {
        log.log(3, "Wrong %s size", chunk.getIdText().c_str());
        m_damage.addRefusal();
        return;
    }
    if (!readBytes(chunk, bytes))
        return;
    // The size is a multiple of the record size, so the records cover the whole chunk with no
    // remainder.
    std::vector<cSfPresetHeader> records(bytes.size() / kPhdrSize);
    for (size_t i = 0; i < records.size(); ++i)
    {
        const uint8_t* p = bytes.data() + i * kPhdrSize;
        std::memcpy(records[i].name, p, 20);
        records[i].preset = u16(p + 20);
        records[i].bank = u16(p + 22);
        records[i].bagIndex = u16(p + 24);
    }
    // Out-of-order bag indices are only logged here; repairIndices decides later which ones to
    // trust.
    for (size_t i = 2; i < records.size(); ++i)
    {
        if (records[i].bagIndex < records[i - 1].bagIndex)
        {
            log.log(3, "Non-Monotonic Preset header bag index");
            break;
        }
    }
    m_phdr.set(std::move(records));
}

void cSfontFile::readInstrumentHeaders(const cRiffChunk& chunk)
{
    cLog& log = cLog::getInstance();
    std::vector<uint8_t> bytes;
    if (chunk.getSize() % kInstSize != 0)
    {
        log.log(3, "Wrong %s size", chunk.getIdText().c_str());
        m_damage.addRefusal();
        return;
    }
    if (!readBytes(chunk, bytes))
        return;
    std::vector<cSfInstrumentHeader> records(bytes.size() / kInstSize);
    for (size_t i = 0; i < records.size(); ++i)
    {
        const uint8_t* p = bytes.data() + i * kInstSize;
        std::memcpy(records[i].name, p, 20);
        records[i].bagIndex = u16(p + 20);
    }
    for (size_t i = 2; i < records.size(); ++i)
    {
        if (records[i].bagIndex < records[i - 1].bagIndex)
        {
            log.log(3, "Non-Monotonic Instrument bag index");
            break;
        }
    }
    m_inst.set(std::move(records));
}

void cSfontFile::readBags(const cRiffChunk& chunk, cSfArray<cSfBag>& bags, bool presetLevel)
{
    cLog& log = cLog::getInstance();
    // The expected size needs the headers read before; without them it is undefined.
    int64_t expected = -1;
    // The last header is the terminal record, so its bag index plus one is the number of bags: a
    // last bagIndex of 9 expects 10 bags, or 40 bytes. Without headers, expected stays -1, no
    // chunk size matches, and the bags are refused.
    if (presetLevel && m_phdr.getCount() > 0)
        expected = (static_cast<int64_t>(m_phdr.getRecords().back().bagIndex) + 1) * kBagSize;
    else if (!presetLevel && m_inst.getCount() > 0)
        expected = (static_cast<int64_t>(m_inst.getRecords().back().bagIndex) + 1) * kBagSize;
    std::vector<uint8_t> bytes;
    if (chunk.getSize() != expected)
    {
        log.log(3, presetLevel ? "Wrong expected size in pbag tag" : "Wrong expected size in ibag tag");
        m_damage.addRefusal();
        return;
    }
    if (!readBytes(chunk, bytes))
        return;
    std::vector<cSfBag> records(bytes.size() / kBagSize);
    for (size_t i = 0; i < records.size(); ++i)
    {
        records[i].generatorIndex = u16(bytes.data() + i * kBagSize);
        records[i].modulatorIndex = u16(bytes.data() + i * kBagSize + 2);
    }
    for (size_t i = 2; i < records.size(); ++i)
    {
        if (records[i].generatorIndex < records[i - 1].generatorIndex)
        {
            log.log(3, "Non-Monotonic bag generator index");
            break;
        }
        if (records[i].modulatorIndex < records[i - 1].modulatorIndex)
        {
            log.log(3, "Non-Monotonic bag modulator index");
            break;
        }
    }
    bags.set(std::move(records));
}

void cSfontFile::readModulators(const cRiffChunk& chunk, cSfArray<cSfModulator>& mods, const cSfArray<cSfBag>& bags)
{
    // The level is told apart by the array's address and only chooses the log message.
    const bool presetLevel = &bags == &m_pbag;
    int64_t expected = -1;
    if (bags.getCount() > 0)
        expected = (static_cast<int64_t>(bags.getRecords().back().modulatorIndex) + 1) * kModSize;
    std::vector<uint8_t> bytes;
    if (chunk.getSize() != expected)
    {
        cLog::getInstance().log(3, presetLevel ? "Wrong expected size in pmod tag" : "Wrong expected size in imod tag");
        m_damage.addRefusal();
        return;
    }
    if (!readBytes(chunk, bytes))
        return;
    std::vector<cSfModulator> records(bytes.size() / kModSize);
    for (size_t i = 0; i < records.size(); ++i)
    {
        const uint8_t* p = bytes.data() + i * kModSize;
        records[i].source = u16(p);
        records[i].destination = u16(p + 2);
        records[i].amount = static_cast<int16_t>(u16(p + 4));
        records[i].amountSource = u16(p + 6);
        records[i].transform = u16(p + 8);
    }
    mods.set(std::move(records));
}

void cSfontFile::readGenerators(const cRiffChunk& chunk, cSfArray<cSfGenerator>& gens, const cSfArray<cSfBag>& bags)
{
    const bool presetLevel = &bags == &m_pbag;
    int64_t expected = -1;
    if (bags.getCount() > 0)
        expected = (static_cast<int64_t>(bags.getRecords().back().generatorIndex) + 1) * kGenSize;
    std::vector<uint8_t> bytes;
    if (chunk.getSize() != expected)
    {
        cLog::getInstance().log(3, presetLevel ? "Wrong expected size in pgen tag" : "Wrong expected size in igen tag");
        m_damage.addRefusal();
        return;
    }
    if (!readBytes(chunk, bytes))
        return;
    std::vector<cSfGenerator> records(bytes.size() / kGenSize);
    for (size_t i = 0; i < records.size(); ++i)
    {
        records[i].op = u16(bytes.data() + i * kGenSize);
        records[i].amount = u16(bytes.data() + i * kGenSize + 2);
    }
    gens.set(std::move(records));
}

void cSfontFile::readSampleHeaders(const cRiffChunk& chunk)
{
    std::vector<uint8_t> bytes;
    if (chunk.getSize() % kShdrSize != 0)
    {
        cLog::getInstance().log(3, "Wrong %s size", chunk.getIdText().c_str());
        m_damage.addRefusal();
        return;
    }
    if (!readBytes(chunk, bytes))
        return;
    std::vector<cSfSampleHeader> records(bytes.size() / kShdrSize);
    for (size_t i = 0; i < records.size(); ++i)
    {
        const uint8_t* p = bytes.data() + i * kShdrSize;
        cSfSampleHeader& h = records[i];
        std::memcpy(h.name, p, 20);
        // Field offsets within the 46-byte record: four 32-bit positions from byte 20, the rate at
        // 36, then pitch bytes, link and type.
        h.start = u32(p + 20);
        h.end = u32(p + 24);
        h.loopStart = u32(p + 28);
        h.loopEnd = u32(p + 32);
        h.sampleRate = u32(p + 36);
        h.pitchKey = p[40];
        h.pitchCorrection = static_cast<int8_t>(p[41]);
        h.sampleLink = u16(p + 42);
        h.sampleType = u16(p + 44);
    }
    m_shdr.set(std::move(records));
}

void cSfontFile::checkSamples()
{
    cLog& log = cLog::getInstance();
    std::vector<cSfSampleHeader>& headers = m_shdr.getRecords();
    if (headers.empty())
        return;
    // Without a smpl chunk there is no sample data: every sample is out of bounds.
    const uint64_t words = m_smplPresent ? m_smplCount : 0;
    // Every header except the last is checked, because the last is the terminal record, handled
    // below.
    for (size_t i = 0; i + 1 < headers.size(); ++i)
    {
        cSfSampleHeader& h = headers[i];
        const int index = static_cast<int>(i);
        // start + 4 is computed in 64 bits so a start near 2^32 cannot wrap; a sample shorter than
        // 4 words, or one ending past the data, is zeroed entirely.
        if (h.end > words || static_cast<uint64_t>(h.end) < static_cast<uint64_t>(h.start) + 4)
        {
            log.log(3, "Bad End/Start index in Sample %d: %.20s", index, h.name);
            m_damage.addRepair();
            h.start = h.end = h.loopStart = h.loopEnd = 0;
        }
        else if (h.loopEnd > h.end || h.loopStart < h.start || h.loopStart >= h.loopEnd)
        {
            log.log(3, "Bad Loop index in Sample %d: %.20s", index, h.name);
            m_damage.addRepair();
            // A short sample gets a loop one word inside each end, a longer one eight words
            // inside: start 100 and end 110 give a loop of 101 to 109, while start 0 and end 1000
            // give 8 to 992.
            if (h.end - h.start < 20)
            {
                h.loopStart = h.start + 1;
                h.loopEnd = h.end - 1;
            }
            else
            {
                h.loopStart = h.start + 8;
                h.loopEnd = h.end - 8;
            }
        }
        if (h.sampleRate < kMinSampleRate || h.sampleRate > kMaxSampleRate)
        {
            log.log(3, "Bad Sample Rate in Sample %d: %.20s", index, h.name);
            m_damage.addRepair();
            // An out-of-range rate is clamped to the nearer limit rather than refused.
            h.sampleRate = h.sampleRate < kMinSampleRate ? kMinSampleRate : kMaxSampleRate;
        }
    }
    // The terminal record is no sample; a zone that points at it must find nothing to play.
    cSfSampleHeader& terminal = headers.back();
    terminal.start = terminal.end = terminal.loopStart = terminal.loopEnd = 0;
}

void cSfontFile::repairIndices()
{
    // The two levels use separate arrays and separate repair records, so they are repaired
    // independently.
    repairLevel(m_phdr, m_pbag, m_pgen, m_pmod, "Preset", "phdr", "pbag", m_presetRepair);
    repairLevel(m_inst, m_ibag, m_igen, m_imod, "Instrument", "inst", "ibag", m_instrumentRepair);
}

// A header plays the bags from its bag index up to the next header's, and a bag the generators
// and modulators from its indices up to the next bag's. A range whose ends cannot be trusted may
// hold another header's records, so its header is left silent; a bag whose modulator range
// cannot be trusted keeps its generators and loses only its modulators.
template <typename tHeader>
void cSfontFile::repairLevel(cSfArray<tHeader>& headers, cSfArray<cSfBag>& bags, const cSfArray<cSfGenerator>& gens,
                             const cSfArray<cSfModulator>& mods, const char* kind, const char* headerId,
                             const char* bagId, cSfLevelRepair& repair)
{
    // Cleared first, so a level with a missing array keeps no marks from an earlier load.
    repair = cSfLevelRepair();
    if (!headers.isPresent() || !bags.isPresent() || !gens.isPresent() || !mods.isPresent())
        return;
    cLog& log = cLog::getInstance();
    std::vector<tHeader>& h = headers.getRecords();
    std::vector<cSfBag>& b = bags.getRecords();
    std::vector<bool> headerTrusted, genTrusted, modTrusted;
    // Three chains are judged separately: headers into bags, and bags into generators and into
    // modulators, so one bag can have a trusted generator index and an untrusted modulator index.
    if (repairChain(h, bags.getCount(), [](const tHeader& r) { return static_cast<uint32_t>(r.bagIndex); },
                    [](tHeader& r, uint16_t v) { r.bagIndex = v; }, headerTrusted))
        log.log(3, "Repaired bag indices in %s", headerId);
    if (repairChain(b, gens.getCount(), [](const cSfBag& r) { return static_cast<uint32_t>(r.generatorIndex); },
                    [](cSfBag& r, uint16_t v) { r.generatorIndex = v; }, genTrusted))
        log.log(3, "Repaired generator indices in %s", bagId);
    if (repairChain(b, mods.getCount(), [](const cSfBag& r) { return static_cast<uint32_t>(r.modulatorIndex); },
                    [](cSfBag& r, uint16_t v) { r.modulatorIndex = v; }, modTrusted))
        log.log(3, "Repaired modulator indices in %s", bagId);

    repair.silentHeaders.assign(h.size(), false);
    repair.bagsWithoutModulators.assign(b.size(), false);
    for (size_t i = 0; i + 1 < h.size(); ++i)
    {
        // A header's range needs both its own bag index and the next header's. The terminal header
        // is never played, so the loop stops before it.
        bool silent = !headerTrusted[i] || !headerTrusted[i + 1];
        const uint32_t first = h[i].bagIndex;
        const uint32_t end = h[i + 1].bagIndex;
        // The generator index of the next header's first bag ends this header's last bag.
        for (uint32_t bag = first; !silent && first < end && bag <= end; ++bag)
            silent = !genTrusted[bag];
        if (silent)
        {
            repair.silentHeaders[i] = true;
            m_damage.addRefusal();
            log.log(3, "%s %d (%.20s) left silent: its zones reach outside its own records", kind,
                    static_cast<int>(i), h[i].name);
            continue;
        }
        for (uint32_t bag = first; bag < end; ++bag)
        {
            // A bag's modulators run from its index up to the next bag's, so both must be trusted;
            // bag + 1 is at most end, which lies inside the bags.
            if (modTrusted[bag] && modTrusted[bag + 1])
                continue;
            repair.bagsWithoutModulators[bag] = true;
            m_damage.addRepair();
            log.log(3, "%s %d (%.20s): modulators of bag %u dropped, their range is bent", kind,
                    static_cast<int>(i), h[i].name, bag);
        }
    }
}

std::unique_ptr<int16_t[]> cSfontFile::takeSampleWords(uint32_t& count)
{
    // The caller takes ownership of the words, and the file then reports no smpl chunk; the count
    // is passed out through the parameter.
    count = m_smplCount;
    m_smplCount = 0;
    m_smplPresent = false;
    return std::move(m_smpl);
}

std::unique_ptr<uint8_t[]> cSfontFile::takeLowBytes(uint32_t& count)
{
    // Same handover for the low bytes: after this the file holds no sm24 data.
    count = m_sm24Count;
    m_sm24Count = 0;
    m_sm24Present = false;
    return std::move(m_sm24);
}
