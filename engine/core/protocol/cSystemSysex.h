#pragma once

#include "core/protocol/cSysexData.h"

// Builds system parameter messages; values get the wire offsets of the shared system map.
class cSystemSysex
{
public:
    virtual ~cSystemSysex() = default;

    cSysexData& makeParameterChange(cSysexData& data, int id, int value);
    // Values for ids firstId, firstId + 1, ...; more than 40 values are cut at 128 bytes.
    cSysexData& makeParameterChangeBlock(cSysexData& data, int firstId, const int* values, int count);
    // Id and size go out as given, without offsets.
    cSysexData& makeParameterRequest(cSysexData& data, int id, int size);
};
