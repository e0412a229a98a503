#pragma once

#include <cstdint>

// One built system-exclusive message in a fixed record, so building allocates nothing.
class cSysexData
{
public:
    static constexpr int kCapacity = 128;

    cSysexData() = default;
    virtual ~cSysexData() = default;

    // Copies the message; longer ones are cut at the capacity, a length of 0 or less (or no
    // bytes) gives an empty message.
    void set(const uint8_t* bytes, int length);

    const uint8_t* getData() const { return m_bytes; }
    int getLength() const { return m_length; }

private:
    uint8_t m_bytes[kCapacity] = {};
    int32_t m_length = 0;
};
