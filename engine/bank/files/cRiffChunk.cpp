/*
 * Reads one RIFF chunk header and then serves reads of that chunk's data, bounded to the chunk.
 * The header is the identifier, the little-endian size and, for RIFF and LIST chunks only, a
 * sub-identifier. readHeader must succeed before any read method is called, because it sets the
 * file and the data position they seek from. It also refuses any chunk whose data would run past
 * the end of the file, so later reads never leave the file.
 */
#include "bank/files/cRiffChunk.h"

#include <cstdio>
#include <cstring>

#include "core/runtime/cFileBase.h"
#include "core/runtime/cLog.h"

cRiffChunk::cRiffChunk() : m_id(fourCC("NONE")), m_subId(fourCC("NONE")) {}

cRiffChunk::~cRiffChunk() = default;

// The four bytes keep host memory order, the same order in which readHeader reads m_id raw, so an
// identifier from text and one from the file always compare alike.
uint32_t cRiffChunk::fourCC(const char* text)
{
    uint32_t id = 0;
    std::memcpy(&id, text, 4);
    return id;
}

std::string cRiffChunk::toText(uint32_t id)
{
    char text[4];
    std::memcpy(text, &id, 4);
    return std::string(text, 4);
}

bool cRiffChunk::isList() const
{
    return m_id == fourCC("RIFF") || m_id == fourCC("LIST");
}

int cRiffChunk::readHeader(cFileBase* file, int64_t position)
{
    cLog& log = cLog::getInstance();
    m_file = file;
    if (file == nullptr || file->seek(position, SEEK_SET) != 0)
    {
        log.log(3, "Failed to seek");
        return -1;
    }
    if (file->read(&m_id, 4, 1) != 1)
    {
        log.log(3, "Failed to fread (ID)");
        return -1;
    }
    uint8_t sizeBytes[4];
    if (file->read(sizeBytes, 4, 1) != 1)
    {
        log.log(3, "Failed to fread (size)");
        return -1;
    }
    // The size is assembled explicitly little-endian and kept as unsigned 32 bits widened to 64,
    // so a field of 0xFFFFFFFF stays 4294967295 instead of turning negative.
    m_size = static_cast<int64_t>(static_cast<uint32_t>(sizeBytes[0]) | (static_cast<uint32_t>(sizeBytes[1]) << 8)
                                  | (static_cast<uint32_t>(sizeBytes[2]) << 16)
                                  | (static_cast<uint32_t>(sizeBytes[3]) << 24));
    m_dataPosition = file->tell();
    if (m_dataPosition == -1)
    {
        log.log(3, "Failed to ftell");
        return -1;
    }
    // For example, data at position 8 with size 100 in a 100-byte file is refused, because 8 + 100
    // > 100.
    if (m_dataPosition + m_size > file->getSize())
    {
        log.log(3, "Invalid chunk size. Out of file size.");
        return -1;
    }
    if (isList())
    {
        // A list must at least hold its sub-identifier.
        if (m_size < 4 || file->read(&m_subId, 4, 1) != 1)
        {
            log.log(3, "Failed to fread (Sub ID)");
            return -1;
        }
    }
    return 0;
}

int cRiffChunk::readData(void* buffer, size_t maximum)
{
    // The count is clamped to the chunk size, so a buffer larger than the chunk reads exactly the
    // chunk and nothing past it.
    return readDataAt(0, buffer, static_cast<uint64_t>(m_size) < maximum ? static_cast<size_t>(m_size) : maximum);
}

int cRiffChunk::readDataAt(int64_t offset, void* buffer, size_t count)
{
    cLog& log = cLog::getInstance();
    // Written as a subtraction so that offset plus count cannot overflow; offset 10 in a 16-byte
    // chunk allows a count of at most 6.
    if (offset < 0 || offset > m_size || static_cast<uint64_t>(m_size - offset) < count)
    {
        log.log(3, "Read beyond the chunk");
        return -1;
    }
    if (m_file == nullptr || m_file->seek(m_dataPosition + offset, SEEK_SET) != 0)
    {
        log.log(3, "Failed to seek");
        return -1;
    }
    // A zero count is reported as a failure too, so callers must not ask for empty reads.
    if (buffer == nullptr || count == 0 || m_file->read(buffer, count, 1) != 1)
    {
        log.log(3, "Failed to fread (data)");
        return -1;
    }
    return 0;
}
