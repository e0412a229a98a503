/*
 * Builds channel parameter-change and parameter-request system-exclusive messages into cSysexData
 * records. Every id, value and size is encoded as three 7-bit bytes through
 * cExcBuilder::writeNumber, and each value is first shifted by the channel parameter map's offset
 * for its id.
 */
#include "core/cEfxSysex.h"

#include "core/cExc.h"
#include "core/cExcBuilder.h"
#include "core/cPrmMapQ7RChlPrm.h"

namespace
{
// The shared channel map's offset for this id; it is added to each value before encoding.
int offsetOf(int id)
{
    return cPrmMapQ7RChlPrm::getShared().getOffset(id);
}
}

cSysexData& cEfxSysex::makeParameterChange(cSysexData& data, int channel, int id, int value)
{
    return makeParameterChangeBlock(data, channel, id, &value, 1);
}

// Layout is start, maker, model, change kind, channel, then the first id in 3 bytes, then 3 bytes
// per value and the end byte. Two values take 8 + 6 + 1 = 15 bytes. Bytes past the record capacity
// are never written, the end byte included.
cSysexData& cEfxSysex::makeParameterChangeBlock(cSysexData& data, int channel, int firstId, const int* values,
                                                int count)
{
    uint8_t bytes[cSysexData::kCapacity];
    int n = 0;
    bytes[n++] = cExc::kStart;
    bytes[n++] = cExc::kMaker;
    bytes[n++] = cExc::kModel;
    bytes[n++] = cExc::kChannelChange;
    // Only the low four bits of the channel go out: channel 17 is sent as 1.
    bytes[n++] = static_cast<uint8_t>(channel & 0x0F);
    cExcBuilder::writeNumber(bytes + n, firstId);
    n += 3;
    // A null values pointer, or a count of zero or less, yields the header and end byte only.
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

cSysexData& cEfxSysex::makeParameterRequest(cSysexData& data, int channel, int id, int size)
{
    // Fixed 13 bytes: six header bytes, then id and size in three bytes each, then the end byte.
    uint8_t bytes[13] = { cExc::kStart, cExc::kMaker, cExc::kModel, cExc::kRequest, cExc::kChannelRequest,
                          static_cast<uint8_t>(channel & 0x0F) };
    cExcBuilder::writeNumber(bytes + 6, id);
    cExcBuilder::writeNumber(bytes + 9, size);
    bytes[12] = cExc::kEnd;
    data.set(bytes, 13);
    return data;
}
