/*
 * Assembles a system-exclusive message in a reusable byte vector and writes numbers as three 7-bit
 * bytes.
 */
#include "core/cExcBuilder.h"

cExcBuilder::cExcBuilder()
{
    m_bytes.reserve(kReservedBytes);
}

// Drops any earlier message, then writes the four header bytes, ending with the kind.
void cExcBuilder::start(int kind)
{
    m_bytes.clear();
    m_bytes.push_back(cExc::kStart);
    m_bytes.push_back(cExc::kMaker);
    m_bytes.push_back(cExc::kModel);
    m_bytes.push_back(static_cast<uint8_t>(kind));
}

// High bits come first, 7 per byte: 300 gives 0, 2, 44. Bits above the 21st are lost.
void cExcBuilder::writeNumber(uint8_t* out, uint32_t u)
{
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
