#pragma once

#include <cstdint>

// A read-only view of one system-exclusive message; the bytes belong to someone else.
class cExc
{
public:
    // The wire vocabulary of the engine's parameter protocol.
    static constexpr uint8_t kStart = 0xF0;
    static constexpr uint8_t kEnd = 0xF7;
    static constexpr uint8_t kMaker = 0x21;
    static constexpr uint8_t kModel = 0x01;
    static constexpr uint8_t kSystemChange = 0x10;
    static constexpr uint8_t kChannelChange = 0x20;
    static constexpr uint8_t kPatchReply = 0x21;
    static constexpr uint8_t kRequest = 0x30;
    static constexpr uint8_t kSystemRequest = 0x10;  // after kRequest
    static constexpr uint8_t kChannelRequest = 0x20; // after kRequest
    static constexpr uint8_t kPatchRequest = 0x21;   // after kRequest

    // The hex dump for log lines, in a fixed buffer so a dump never allocates.
    struct DumpText
    {
        char text[257];
        const char* c_str() const { return text; }
    };

    cExc() = default;
    cExc(const uint8_t* data, int length);
    cExc(const cExc& other) = default;
    cExc& operator=(const cExc& other) = default;
    virtual ~cExc() = default;

    const uint8_t* getData() const { return m_data; }
    // 0 when there are no bytes, so a view over null or a negative length reads as empty.
    int getLength() const { return m_data != nullptr && m_length > 0 ? m_length : 0; }
    uint8_t getByte(int index) const { return m_data[index]; }

    // "%02X " per byte; once the text passes 232 characters it ends in "...0xF7".
    DumpText dump() const;

private:
    const uint8_t* m_data = nullptr;
    int32_t m_length = 0;
};
