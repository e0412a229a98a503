#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class cFileBase;

// One RIFF chunk header as read from a file. The size is the unsigned 32-bit field of the file,
// held in 64 bits so that sizes of 2^31 and more stay positive and comparable.
class cRiffChunk
{
public:
    cRiffChunk();
    virtual ~cRiffChunk();

    int readHeader(cFileBase* file, int64_t position);
    // Reads min(maximum, size) bytes from the data position into buffer as one item.
    int readData(void* buffer, size_t maximum);
    // Reads `count` bytes from `offset` into the data; -1 for a span beyond the chunk's end.
    int readDataAt(int64_t offset, void* buffer, size_t count);

    uint32_t getId() const { return m_id; }
    uint32_t getSubId() const { return m_subId; }
    int64_t getSize() const { return m_size; }
    int64_t getDataPosition() const { return m_dataPosition; }
    bool isList() const;
    std::string getIdText() const { return toText(m_id); }
    std::string getSubIdText() const { return toText(m_subId); }

    // The identifier as read from the four characters of text.
    static uint32_t fourCC(const char* text);
    static std::string toText(uint32_t id);

private:
    uint32_t m_id;
    int64_t m_size = 0;
    int64_t m_dataPosition = 0;
    uint32_t m_subId;
    cFileBase* m_file = nullptr;
};
