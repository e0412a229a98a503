/*
 * Reads the bank container. Open checks the 32-byte header, records the single section's offset,
 * size and key start, and seeks to the section. After that, seek, tell and getSize work in
 * section-relative positions, and read takes raw bytes from cFile and XORs them with the
 * compile-time key table. Because XOR undoes itself, scramble both scrambles and descrambles. The
 * state readHeader sets is what every later call relies on.
 */
#include "bank/files/cFileX.h"

#include <cstring>

#include "core/runtime/cLog.h"

namespace
{
// The key is generated at compile time from a fixed xorshift sequence, so it is one constant
// of the program and not data that could be edited apart from the code.
constexpr std::array<uint8_t, cFileX::kKeySize> makeKeyTable()
{
    std::array<uint8_t, cFileX::kKeySize> table {};
    uint32_t state = 0x51F7C3A9u;
    for (size_t i = 0; i < table.size(); ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each key byte is the top eight bits of the state after one xorshift step.
        table[i] = static_cast<uint8_t>(state >> 24);
    }
    return table;
}

constexpr std::array<uint8_t, cFileX::kKeySize> kKeyTable = makeKeyTable();

// A buffer XORed with an equally long block: 16, then 8 bytes at a time, then single bytes.
void xorBlock(uint8_t* buffer, const uint8_t* block, size_t size)
{
    size_t i = 0;
    for (; i + 16 <= size; i += 16)
    {
        uint64_t a[2], b[2];
        std::memcpy(a, buffer + i, 16);
        std::memcpy(b, block + i, 16);
        a[0] ^= b[0];
        a[1] ^= b[1];
        std::memcpy(buffer + i, a, 16);
    }
    for (; i + 8 <= size; i += 8)
    {
        uint64_t a, b;
        std::memcpy(&a, buffer + i, 8);
        std::memcpy(&b, block + i, 8);
        a ^= b;
        std::memcpy(buffer + i, &a, 8);
    }
    for (; i < size; ++i)
        buffer[i] ^= block[i];
}

int32_t readInt32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
                                | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
}

cFileX::cFileX() = default;

cFileX::~cFileX() = default;

const std::array<uint8_t, cFileX::kKeySize>& cFileX::getKeyTable()
{
    return kKeyTable;
}

void cFileX::scramble(uint8_t* buffer, size_t size, uint64_t keyPosition)
{
    size_t i = 0;
    // Example: keyPosition 4090 and size 20 XOR six bytes with key[4090..4095], skip the whole-key
    // loop, then XOR fourteen bytes with key[0..13].
    size_t phase = static_cast<size_t>(keyPosition % kKeySize);
    if (phase != 0)
    {
        // The head stops at the end of the key or the end of the buffer, whichever comes first.
        const size_t head = size < kKeySize - phase ? size : kKeySize - phase;
        xorBlock(buffer, kKeyTable.data() + phase, head);
        i = head;
    }
    for (; i + kKeySize <= size; i += kKeySize)
        xorBlock(buffer + i, kKeyTable.data(), kKeySize);
    if (i < size)
        xorBlock(buffer + i, kKeyTable.data(), size - i);
}

int cFileX::open()
{
    const int result = cFile::open();
    if (result < 0)
        return result;
    return readHeader();
}

int cFileX::readHeader()
{
    cLog& log = cLog::getInstance();
    uint8_t header[kHeaderSize];
    // Layout: two four-byte tags, then header size, section count, section tag, and section
    // offset, size and key start as little-endian int32s.
    if (cFile::read(header, 1, kHeaderSize) != static_cast<size_t>(kHeaderSize))
    {
        log.log(3, "Cannot read header!!!");
        return -1;
    }
    if (std::memcmp(header, "KQSF", 4) != 0)
    {
        log.log(3, "Unsupported File!!!");
        return -1;
    }
    if (std::memcmp(header + 4, "1.00", 4) != 0)
    {
        log.log(3, "Unsupported Version of File!!!");
        return -1;
    }
    if (readInt32(header + 8) != kHeaderSize)
    {
        log.log(3, "Wrong hedare size!!!");
        return -1;
    }
    if (readInt32(header + 12) != 1)
    {
        log.log(3, "Wrong section number!!!");
        return -1;
    }
    if (std::memcmp(header + 16, "XCPX", 4) != 0)
    {
        log.log(3, "Unsupported section TAG!!!");
        return -1;
    }
    const uint32_t offset = static_cast<uint32_t>(readInt32(header + 20));
    const int32_t size = readInt32(header + 24);
    // Every later position is trusted to lie in the file: the section must.
    if (offset < static_cast<uint32_t>(kHeaderSize) || size < 0
        || static_cast<int64_t>(offset) + size > cFile::getSize())
    {
        log.log(3, "Section out of file!!!");
        return -1;
    }
    m_sectionOffset = offset;
    m_sectionSize = size;
    // The key index of section byte 0; any stored value is reduced to 0..4095.
    m_scrambleStart = static_cast<int>(static_cast<uint32_t>(readInt32(header + 28)) % kKeySize);
    // Leaves the file at section byte 0, so the first read starts there.
    return cFile::seek(m_sectionOffset, SEEK_SET) == 0 ? 0 : -1;
}

int cFileX::close()
{
    return cFile::close();
}

int cFileX::seek(int64_t offset, int origin)
{
    if (origin == SEEK_CUR)
        return cFile::seek(offset, SEEK_CUR);
    // Example: with the section at 32 and size 1000, seek(-10, SEEK_END) lands at absolute 1022,
    // which tell reports as 990.
    if (origin == SEEK_END)
        return cFile::seek(static_cast<int64_t>(m_sectionOffset) + m_sectionSize + offset, SEEK_SET);
    return cFile::seek(offset + m_sectionOffset, origin);
}

int64_t cFileX::getSize()
{
    return m_sectionSize;
}

bool cFileX::isOpen()
{
    return cFile::isOpen();
}

size_t cFileX::read(void* destination, size_t elementSize, size_t elementCount)
{
    const int64_t position = tell();
    // Without a known position the key index is unknown, and empty requests have nothing to
    // descramble; the base read takes both as they are.
    if (position < 0 || destination == nullptr || elementSize == 0 || elementCount == 0)
        return cFile::read(destination, elementSize, elementCount);

    // Read and descramble a piece at a time, each while it is still in the cache: a large
    // read (a bank's sample data) then costs one pass over memory instead of two.
    constexpr size_t kPiece = size_t(1) << 20;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const size_t total = elementSize * elementCount;
    size_t done = 0;
    while (done < total)
    {
        const size_t want = total - done < kPiece ? total - done : kPiece;
        const size_t got = cFile::read(out + done, 1, want);
        // Section byte p always gets key[(p + m_scrambleStart) mod 4096], so the piece boundaries
        // never shift the key.
        scramble(out + done, got, static_cast<uint64_t>(position) + done + static_cast<uint64_t>(m_scrambleStart));
        done += got;
        // A short read means end of file or an error; stopping here keeps done equal to the bytes
        // actually read.
        if (got < want)
            break;
    }
    // A trailing partial element is left out of the count, though its bytes are descrambled in
    // place.
    return done / elementSize;
}

int64_t cFileX::tell()
{
    const int64_t position = cFile::tell();
    if (position < 0)
        return position;
    return position - m_sectionOffset;
}
