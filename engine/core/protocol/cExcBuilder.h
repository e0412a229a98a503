#pragma once

#include <cstdint>
#include <vector>

#include "core/protocol/cExc.h"

class cPrmMap;

// A reply message under construction. The list is reserved up front for the largest reply
// (128 values), so building a reply on the audio thread does not allocate.
class cExcBuilder
{
public:
    static constexpr int kReservedBytes = 512;

    cExcBuilder();
    virtual ~cExcBuilder() = default;

    void clear() { m_bytes.clear(); }
    // Empties the list and writes F0, maker, model and the kind byte.
    void start(int kind);
    void addByte(int byte) { m_bytes.push_back(static_cast<uint8_t>(byte)); }
    void addId(int n) { addNumber(static_cast<uint32_t>(n)); }
    void addSize(int n) { addNumber(static_cast<uint32_t>(n)); }
    void addValue(int n) { addNumber(static_cast<uint32_t>(n)); }
    void end() { m_bytes.push_back(0xF7); }

    // Valid while the builder lives and is not changed.
    cExc getExc() const { return cExc(m_bytes.data(), static_cast<int>(m_bytes.size())); }

    // Three 7-bit bytes, most significant first; bits above bit 20 are not sent.
    static void writeNumber(uint8_t* out, uint32_t n);
    // Continues a parameter-change message whose header fills out[0..length): firstId, then the
    // values for ids firstId, firstId + 1, ..., each plus its id's wire offset in map, then F7.
    // What would not fit in capacity bytes is cut. Returns the new length.
    static int writeParameterBlock(uint8_t* out, int length, int capacity, int firstId, const int* values,
                                   int count, const cPrmMap& map);
    // Reads what writeNumber wrote.
    static int readNumber(const uint8_t* in) { return (in[0] * 128 + in[1]) * 128 + in[2]; }

private:
    void addNumber(uint32_t n);

    std::vector<uint8_t> m_bytes;
};
