/*
 * Builds system parameter-change and parameter-request system-exclusive messages. The layout
 * matches the channel messages but has no channel byte, and offsets come from the shared system
 * parameter map.
 */
#include "core/cSystemSysex.h"

#include "core/cExc.h"
#include "core/cExcBuilder.h"
#include "core/cPrmMapQ7RSysPrm.h"

namespace
{
// The system map's offset for this id; it is added to each value before encoding.
int offsetOf(int id)
{
    return cPrmMapQ7RSysPrm::getShared().getOffset(id);
}
}

cSysexData& cSystemSysex::makeParameterChange(cSysexData& data, int id, int value)
{
    return makeParameterChangeBlock(data, id, &value, 1);
}

// The header is 7 bytes (start, maker, model, change kind, first id), followed by 3 bytes per
// value and the end byte if room remains. One value takes 7 + 3 + 1 = 11 bytes.
cSysexData& cSystemSysex::makeParameterChangeBlock(cSysexData& data, int firstId, const int* values, int count)
{
    // Assembled straight into a record-sized buffer: what would not fit is never written.
    uint8_t bytes[cSysexData::kCapacity];
    int n = 0;
    bytes[n++] = cExc::kStart;
    bytes[n++] = cExc::kMaker;
    bytes[n++] = cExc::kModel;
    bytes[n++] = cExc::kSystemChange;
    cExcBuilder::writeNumber(bytes + n, firstId);
    n += 3;
    for (int i = 0; i < count && values != nullptr; ++i)
    {
        uint8_t number[3];
        // Unsigned sums: only the low 21 bits go out, and no value can overflow on the way.
        const uint32_t id = static_cast<uint32_t>(firstId) + static_cast<uint32_t>(i);
        const uint32_t raw = static_cast<uint32_t>(values[i]) + static_cast<uint32_t>(offsetOf(static_cast<int>(id)));
        cExcBuilder::writeNumber(number, raw);
        for (int b = 0; b < 3 && n < cSysexData::kCapacity; ++b)
            bytes[n++] = number[b];
        if (n >= cSysexData::kCapacity)
            break;
    }
    if (n < cSysexData::kCapacity)
        bytes[n++] = cExc::kEnd;
    data.set(bytes, n);
    return data;
}

cSysexData& cSystemSysex::makeParameterRequest(cSysexData& data, int id, int size)
{
    // Fixed 12 bytes: five header bytes, the id at index 5, the size at 8 and the end byte at 11.
    uint8_t bytes[12] = { cExc::kStart, cExc::kMaker, cExc::kModel, cExc::kRequest, cExc::kSystemRequest };
    cExcBuilder::writeNumber(bytes + 5, id);
    cExcBuilder::writeNumber(bytes + 8, size);
    bytes[11] = cExc::kEnd;
    data.set(bytes, 12);
    return data;
}
