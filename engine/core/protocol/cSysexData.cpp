/*
 * Copies a message into the fixed record, cutting at capacity; memmove allows a source that
 * overlaps the record.
 */
#include "core/protocol/cSysexData.h"

#include <cstring>

void cSysexData::set(const uint8_t* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
    {
        m_length = 0;
        return;
    }
    if (length > kCapacity)
        length = kCapacity;
    std::memmove(m_bytes, bytes, static_cast<size_t>(length));
    m_length = length;
}
