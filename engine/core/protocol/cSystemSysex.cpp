/*
 * Builds system messages into fixed records: change messages take a header and a parameter block
 * encoded with the shared system map, and requests take a fixed twelve-byte frame.
 */
#include "core/protocol/cSystemSysex.h"

#include "core/protocol/cExc.h"
#include "core/protocol/cExcBuilder.h"
#include "core/protocol/cPrmMapQ7RSysPrm.h"

cSysexData& cSystemSysex::makeParameterChange(cSysexData& data, int id, int value)
{
    // One value is sent as a block with a count of 1.
    return makeParameterChangeBlock(data, id, &value, 1);
}

cSysexData& cSystemSysex::makeParameterChangeBlock(cSysexData& data, int firstId, const int* values, int count)
{
    // Assembled straight into a record-sized buffer: what would not fit is never written.
    uint8_t bytes[cSysexData::kCapacity];
    int n = 0;
    bytes[n++] = cExc::kStart;
    bytes[n++] = cExc::kMaker;
    bytes[n++] = cExc::kModel;
    bytes[n++] = cExc::kSystemChange;
    // Continues after the four header bytes and returns the total length, which set then copies.
    n = cExcBuilder::writeParameterBlock(bytes, n, cSysexData::kCapacity, firstId, values, count,
                                         cPrmMapQ7RSysPrm::getShared());
    data.set(bytes, n);
    return data;
}

cSysexData& cSystemSysex::makeParameterRequest(cSysexData& data, int id, int size)
{
    uint8_t bytes[12] = { cExc::kStart, cExc::kMaker, cExc::kModel, cExc::kRequest, cExc::kSystemRequest };
    // The offsets leave three bytes for each number, with the end byte at 11.
    cExcBuilder::writeNumber(bytes + 5, id);
    cExcBuilder::writeNumber(bytes + 8, size);
    bytes[11] = cExc::kEnd;
    data.set(bytes, 12);
    return data;
}
