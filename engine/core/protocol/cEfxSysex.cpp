/*
 * Builds channel parameter messages into a cSysexData. Both kinds begin with F0, maker and model.
 * A change then carries the channel and values that cExcBuilder::writeParameterBlock offsets
 * through the shared channel map, while a request is always 13 bytes.
 */
#include "core/protocol/cEfxSysex.h"

#include "core/protocol/cExc.h"
#include "core/protocol/cExcBuilder.h"
#include "core/protocol/cPrmMapQ7RChlPrm.h"

cSysexData& cEfxSysex::makeParameterChange(cSysexData& data, int channel, int id, int value)
{
    // A single value is sent as a block of one.
    return makeParameterChangeBlock(data, channel, id, &value, 1);
}

cSysexData& cEfxSysex::makeParameterChangeBlock(cSysexData& data, int channel, int firstId, const int* values,
                                                int count)
{
    uint8_t bytes[cSysexData::kCapacity];
    int n = 0;
    bytes[n++] = cExc::kStart;
    bytes[n++] = cExc::kMaker;
    bytes[n++] = cExc::kModel;
    bytes[n++] = cExc::kChannelChange;
    // Only the low four bits of the channel are sent, so channel 17 goes out as 1.
    bytes[n++] = static_cast<uint8_t>(channel & 0x0F);
    // The header fills bytes 0 to 4, so the first id lands at 5 to 7 and the values follow from 8;
    // anything past kCapacity is cut.
    n = cExcBuilder::writeParameterBlock(bytes, n, cSysexData::kCapacity, firstId, values, count,
                                         cPrmMapQ7RChlPrm::getShared());
    data.set(bytes, n);
    return data;
}

cSysexData& cEfxSysex::makeParameterRequest(cSysexData& data, int channel, int id, int size)
{
    // The layout is F0, maker, model, request, channel-request, channel, then the id at 6 to 8,
    // the size at 9 to 11 and F7 at 12.
    uint8_t bytes[13] = { cExc::kStart, cExc::kMaker, cExc::kModel, cExc::kRequest, cExc::kChannelRequest,
                          static_cast<uint8_t>(channel & 0x0F) };
    cExcBuilder::writeNumber(bytes + 6, id);
    cExcBuilder::writeNumber(bytes + 9, size);
    bytes[12] = cExc::kEnd;
    data.set(bytes, 13);
    return data;
}
