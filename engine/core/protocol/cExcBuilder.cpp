/*
 * Assembles protocol bytes either in the builder's own list or, through the static helpers, in a
 * caller's array. Every number is written as three 7-bit bytes, so no data byte can look like F0
 * or F7.
 */
#include "core/protocol/cExcBuilder.h"

#include "core/protocol/cPrmMap.h"

cExcBuilder::cExcBuilder()
{
    // Reserving up front means later push_back calls within 512 bytes do not reallocate.
    m_bytes.reserve(kReservedBytes);
}

void cExcBuilder::start(int kind)
{
    m_bytes.clear();
    m_bytes.push_back(cExc::kStart);
    m_bytes.push_back(cExc::kMaker);
    m_bytes.push_back(cExc::kModel);
    m_bytes.push_back(static_cast<uint8_t>(kind));
}

void cExcBuilder::writeNumber(uint8_t* out, uint32_t u)
{
    // For example, 300 is 2 × 128 + 44 and goes out as 00 02 2C.
    out[0] = static_cast<uint8_t>((u >> 14) & 0x7F);
    out[1] = static_cast<uint8_t>((u >> 7) & 0x7F);
    out[2] = static_cast<uint8_t>(u & 0x7F);
}

void cExcBuilder::addNumber(uint32_t n)
{
    uint8_t bytes[3];
    writeNumber(bytes, n);
    m_bytes.insert(m_bytes.end(), bytes, bytes + 3);
}

int cExcBuilder::writeParameterBlock(uint8_t* out, int length, int capacity, int firstId, const int* values,
                                     int count, const cPrmMap& map)
{
    int n = length;
    writeNumber(out + n, static_cast<uint32_t>(firstId));
    n += 3;
    // With null values, only firstId and F7 are written.
    for (int i = 0; i < count && values != nullptr; ++i)
    {
        uint8_t number[3];
        // Unsigned sums: only the low 21 bits go out, and no value can overflow on the way.
        const uint32_t id = static_cast<uint32_t>(firstId) + static_cast<uint32_t>(i);
        const uint32_t offset = static_cast<uint32_t>(map.getOffset(static_cast<int>(id)));
        const uint32_t raw = static_cast<uint32_t>(values[i]) + offset;
        writeNumber(number, raw);
        // Bytes are copied one at a time, so capacity can cut a number in the middle.
        for (int b = 0; b < 3 && n < capacity; ++b)
            out[n++] = number[b];
        if (n >= capacity)
            break;
    }
    // When the values reach capacity exactly, no F7 is written and the returned length equals
    // capacity.
    if (n < capacity)
        out[n++] = cExc::kEnd;
    return n;
}
