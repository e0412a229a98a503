/*
 * Produces the fixed-size hex dump of a message for log lines, without allocating.
 */
#include "core/protocol/cExc.h"

#include <cstdio>

cExc::cExc(const uint8_t* data, int length) : m_data(data), m_length(length) {}

cExc::DumpText cExc::dump() const
{
    DumpText out;
    out.text[0] = '\0';
    const int length = getLength();
    size_t used = 0;
    for (int i = 0; i < length; ++i)
    {
        std::snprintf(out.text + used, sizeof(out.text) - used, "%02X ", m_data[i]);
        used += 3;
        // Each byte adds three characters. After 78 bytes used is 234, and the seven-character
        // suffix and its terminator still fit in the 257-character buffer.
        if (used > 232)
        {
            std::snprintf(out.text + used, sizeof(out.text) - used, "...0xF7");
            break;
        }
    }
    return out;
}
